// Economy: inventories, wallets, the market (listings, buy orders, price history) and trades.
// Money is always integer kopecks.
import { badRequest, conflict, forbidden, HttpError, notFound } from './http.mjs';

export const PLATFORM_PERCENT = 5;
export const GAME_PERCENT = 10;
export const MIN_PRICE = 3;

export function marketFees(net, p, g) {
  return {
    platform: p > 0 ? Math.max(1, Math.floor((net * p) / 100)) : 0,
    game: g > 0 ? Math.max(1, Math.floor((net * g) / 100)) : 0,
  };
}

export function buyerPays(net, p, g) {
  const f = marketFees(net, p, g);
  return net + f.platform + f.game;
}

export function sellerNet(price, p, g) {
  let r = Math.floor((price * 100) / (100 + p + g));
  while (buyerPays(r + 1, p, g) <= price) r += 1;
  while (r > 0 && buyerPays(r, p, g) > price) r -= 1;
  return Math.max(0, r);
}

export function feesOf(def) {
  return { platform_percent: PLATFORM_PERCENT, game_percent: def.game ? GAME_PERCENT : 0 };
}

const netFor = (def, price) => {
  const f = feesOf(def);
  return sellerNet(price, f.platform_percent, f.game_percent);
};

// Books one sale's money and its deal by the market's fee rules. `paid` says how the buyer
// paid: 'balance' (charged now) or 'held' (from a buy order's reserve). Seed data books its
// past sales here too, so wallets and deal histories agree.
export function bookSale(store, { def, sellerId, buyerId, price, paid, at = store.now() }) {
  const net = netFor(def, price);
  if (paid === 'balance') store.walletMove(buyerId, 'purchase', -price, def.name, at);
  else store.wallet(buyerId).held -= price;
  store.walletMove(sellerId, 'sale', net, def.name, at);
  const deal = {
    id: store.nextId('deal'),
    def_id: def.id,
    seller_id: sellerId,
    buyer_id: buyerId,
    price,
    seller_receives: net,
    created_at: store.iso(at),
  };
  store.deals.push(deal);
  return deal;
}

export function defView(store, def) {
  const game = def.game ? store.games.get(def.game) : null;
  return {
    id: def.id,
    name: def.name,
    description: def.description,
    type: def.type,
    rarity: def.rarity,
    icon_url: def.icon_url,
    image_url: def.image_url,
    game: game ? { slug: game.slug, title: game.title } : null,
    tradable: def.tradable,
    marketable: def.marketable,
    tags: def.tags,
  };
}

export function itemView(store, item) {
  return {
    id: item.id,
    def: defView(store, store.itemDefs.get(item.def_id)),
    listing_id: item.listing_id,
    tradable_after: item.tradable_after,
    acquired_at: item.acquired_at,
  };
}

const wholeRoubles = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
const withKopecks = new Intl.NumberFormat('ru-RU', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

// Money as the launcher's pages write it: "1 234,56 ₽", kopecks only when there are any.
export function formatRub(kopecks) {
  return `${(kopecks % 100 === 0 ? wholeRoubles : withKopecks).format(kopecks / 100)} ₽`;
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : Math.round((s[mid - 1] + s[mid]) / 2);
}

export function registerEconomy(router, ctx) {
  const { store, auth, hub } = ctx;
  const dayOf = (ms) => new Date(ms).toISOString().slice(0, 10);

  const onHold = (item) => item.tradable_after && Date.parse(item.tradable_after) > store.now();

  const ownItem = (user, id) => {
    const item = store.items.get(String(id ?? ''));
    if (!item || item.owner_id !== user.id) throw notFound('Предмет не найден в вашем инвентаре', 'item_not_found');
    return item;
  };

  const price = (value) => {
    // Beyond safe integers kopecks stop being exact; that is a price too large, not a bad one.
    if (typeof value === 'number' && value > Number.MAX_SAFE_INTEGER)
      throw badRequest('Цена слишком большая', 'invalid_price');
    if (!Number.isSafeInteger(value) || value < MIN_PRICE)
      throw badRequest(`Цена: целое число копеек, не меньше ${MIN_PRICE}`, 'invalid_price');
    return value;
  };

  const transferItem = (item, toUserId) => {
    const from = store.users.get(item.owner_id);
    if (from) {
      if (from.profile_background_id === item.id) from.profile_background_id = null;
      if (from.showcase?.items?.includes(item.id))
        from.showcase.items = from.showcase.items.filter((i) => i !== item.id);
    }
    item.owner_id = toUserId;
    item.listing_id = null;
    item.acquired_at = store.iso();
  };

  const marketChanged = (defId, ...users) => {
    hub.broadcast({ type: 'invalidate', keys: [['market'], ['market-item', defId]] });
    for (const u of users) hub.invalidate(u, [['wallet'], ['inventory'], ['market-my']]);
  };

  // One sale: the money and the deal are booked, the item moves to the buyer. A seller who
  // made the sale themselves already sees it on their page and gets no live message.
  const sell = (item, buyerId, salePrice, paid, { sellerActed = false } = {}) => {
    const def = store.itemDefs.get(item.def_id);
    const sellerId = item.owner_id;
    if (item.listing_id) store.listings.delete(item.listing_id);
    const { seller_receives: net } = bookSale(store, { def, sellerId, buyerId, price: salePrice, paid });
    transferItem(item, buyerId);
    if (!sellerActed)
      hub.send(sellerId, {
        type: 'notify',
        kind: 'item_sold',
        title: 'Предмет продан',
        body: `${def.name} — вы получили ${formatRub(net)}`,
      });
    marketChanged(def.id, sellerId, buyerId);
    return net;
  };

  const openOrders = (defId) =>
    [...store.orders.values()]
      .filter((o) => o.def_id === defId && o.filled < o.quantity)
      .sort((a, b) => b.price - a.price || a.seq - b.seq);

  const listingsOf = (defId) =>
    [...store.listings.values()]
      .filter((l) => store.items.get(l.item_id)?.def_id === defId)
      .sort((a, b) => a.price - b.price || a.seq - b.seq);

  // Orders are filled by the seller's own listing or sale, never behind their back.
  const fillOrder = (order, item) => {
    order.filled += 1;
    sell(item, order.user_id, order.price, 'held', { sellerActed: true });
    hub.send(order.user_id, {
      type: 'notify',
      kind: 'order_filled',
      title: 'Заявка исполнена',
      body: store.itemDefs.get(item.def_id).name,
    });
  };

  const history = (defId) => {
    const points = new Map((store.priceBase.get(defId) ?? []).map((p) => [p.day, { ...p }]));
    const today = store.now();
    const days = [];
    for (let i = 29; i >= 0; i--) days.push(dayOf(today - i * 86_400_000));
    const real = new Map();
    for (const d of store.deals)
      if (d.def_id === defId) {
        const day = d.created_at.slice(0, 10);
        real.set(day, [...(real.get(day) ?? []), d.price]);
      }
    const out = [];
    for (const day of days) {
      const base = points.get(day);
      const sold = real.get(day);
      if (sold) out.push({ day, median: median(sold), volume: sold.length + (base?.volume ?? 0) });
      else if (base) out.push(base);
    }
    return out;
  };

  // Inventory ---------------------------------------------------------------
  router.get('/v1/inventory', async ({ req, query }) => {
    const { user } = auth.fromRequest(req);
    const game = query.get('game');
    return [...store.items.values()]
      .filter((i) => i.owner_id === user.id && (!game || store.itemDefs.get(i.def_id).game === game))
      .map((i) => itemView(store, i));
  });

  router.del('/v1/inventory/background', async ({ req }) => {
    auth.fromRequest(req).user.profile_background_id = null;
  });

  router.post('/v1/inventory/:id/background', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const item = ownItem(user, params.id);
    if (store.itemDefs.get(item.def_id).type !== 'profile_background')
      throw badRequest('Этот предмет нельзя сделать фоном профиля', 'not_background');
    user.profile_background_id = item.id;
  });

  // Wallet ------------------------------------------------------------------
  router.get('/v1/wallet', async ({ req }) => {
    const w = store.wallet(auth.fromRequest(req).user.id);
    return { balance: w.balance, held: w.held };
  });

  router.get('/v1/wallet/history', async ({ req, query }) => {
    const { user } = auth.fromRequest(req);
    let list = store.walletEntries.filter((e) => e.user_id === user.id).reverse();
    const before = query.get('before');
    if (before) {
      const at = list.findIndex((e) => e.id === before);
      if (at >= 0) list = list.slice(at + 1);
    }
    return list.slice(0, 50).map(({ user_id, ...e }) => e);
  });

  // Market ------------------------------------------------------------------
  router.get('/v1/market/items', async ({ req, query }) => {
    auth.fromRequest(req);
    const q = (query.get('q') ?? '').trim().toLowerCase();
    const game = query.get('game');
    const rarity = query.get('rarity');
    const limit = Math.min(Math.max(Number.parseInt(query.get('limit') ?? '100', 10) || 100, 1), 200);
    // The search box offers item names and game titles alike.
    const found = (d) => [d.name, store.games.get(d.game)?.title ?? ''].some((t) => t.toLowerCase().includes(q));
    const entries = [...store.itemDefs.values()]
      .filter((d) => d.marketable && (!q || found(d)) && (!game || d.game === game) && (!rarity || d.rarity === rarity))
      .map((d) => {
        const ls = listingsOf(d.id);
        const volume = history(d.id).reduce((n, p) => n + p.volume, 0);
        return {
          entry: { ...defView(store, d), lowest_price: ls[0]?.price ?? null, listings: ls.length },
          volume,
          seq: d.seq,
        };
      });
    const cmpPrice = (a, b, dir) => {
      const x = a.entry.lowest_price;
      const y = b.entry.lowest_price;
      if (x === null && y === null) return 0;
      if (x === null) return 1;
      if (y === null) return -1;
      return dir * (x - y);
    };
    const sorts = {
      popular: (a, b) => b.volume - a.volume || a.seq - b.seq,
      price_asc: (a, b) => cmpPrice(a, b, 1),
      price_desc: (a, b) => cmpPrice(a, b, -1),
      newest: (a, b) => b.seq - a.seq,
      name: (a, b) => a.entry.name.localeCompare(b.entry.name, 'ru'),
    };
    entries.sort(sorts[query.get('sort')] ?? sorts.popular);
    return { items: entries.slice(0, limit).map((e) => e.entry) };
  });

  router.get('/v1/market/items/:id', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const def = store.itemDefs.get(params.id);
    if (!def) throw notFound('Предмет не найден', 'item_not_found');
    const ls = listingsOf(def.id);
    const levels = new Map();
    for (const o of openOrders(def.id)) levels.set(o.price, (levels.get(o.price) ?? 0) + o.quantity - o.filled);
    const mineItems = [...store.items.values()]
      .filter((i) => i.owner_id === user.id && i.def_id === def.id)
      .map((i) => i.id);
    const mineOrders = openOrders(def.id)
      .filter((o) => o.user_id === user.id)
      .map((o) => ({ id: o.id, price: o.price, quantity: o.quantity, filled: o.filled }));
    return {
      ...defView(store, def),
      listings_count: ls.length,
      listings: ls.map((l) => ({
        id: l.id,
        price: l.price,
        seller: store.summary(store.users.get(l.seller_id)),
        created_at: l.created_at,
      })),
      buy_orders: [...levels.entries()].sort((a, b) => b[0] - a[0]).map(([p, quantity]) => ({ price: p, quantity })),
      history: history(def.id),
      mine: mineItems.length || mineOrders.length ? { items: mineItems, orders: mineOrders } : null,
      fees: feesOf(def),
    };
  });

  router.post('/v1/market/listings', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    const item = ownItem(user, body.item_id);
    const def = store.itemDefs.get(item.def_id);
    const p = price(body.price);
    if (!def.marketable) throw badRequest('Этот предмет нельзя продать на площадке', 'not_marketable');
    if (item.listing_id) throw conflict('Предмет уже выставлен', 'already_listed');
    if (onHold(item)) throw badRequest('Предмет пока нельзя продать', 'trade_hold');
    if (user.profile_background_id === item.id) user.profile_background_id = null;
    const order = openOrders(def.id).find((o) => o.user_id !== user.id && o.price >= p);
    if (order) {
      fillOrder(order, item);
      return { status: 'sold', seller_receives: netFor(def, order.price) };
    }
    const listing = {
      id: store.nextId('lst'),
      seq: store.counters.get('lst'),
      item_id: item.id,
      seller_id: user.id,
      price: p,
      created_at: store.iso(),
    };
    store.listings.set(listing.id, listing);
    item.listing_id = listing.id;
    marketChanged(def.id, user.id);
    return { status: 'listed', seller_receives: netFor(def, p) };
  });

  router.post('/v1/market/listings/:id/buy', async ({ req, params, body }) => {
    const { user } = auth.fromRequest(req);
    const listing = store.listings.get(params.id);
    if (!listing) throw notFound('Лот уже продан или снят', 'listing_not_found');
    if (listing.seller_id === user.id) throw badRequest('Нельзя купить свой лот', 'own_listing');
    if (body.expected_price !== listing.price) throw conflict('Цена изменилась, обновите страницу', 'price_changed');
    if (store.wallet(user.id).balance < listing.price)
      throw new HttpError(402, 'insufficient_funds', 'Недостаточно денег в кошельке');
    sell(store.items.get(listing.item_id), user.id, listing.price, 'balance');
  });

  router.del('/v1/market/listings/:id', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const listing = store.listings.get(params.id);
    if (!listing || listing.seller_id !== user.id) throw notFound('Лот не найден', 'listing_not_found');
    store.listings.delete(listing.id);
    const item = store.items.get(listing.item_id);
    item.listing_id = null;
    marketChanged(item.def_id, user.id);
  });

  router.post('/v1/market/orders', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    const def = store.itemDefs.get(String(body.def_id ?? ''));
    if (!def || !def.marketable) throw notFound('Предмет не найден', 'item_not_found');
    const p = price(body.price);
    const quantity = body.quantity;
    if (!Number.isSafeInteger(quantity) || quantity < 1 || quantity > 100)
      throw badRequest('Количество: от 1 до 100', 'invalid_quantity');
    if (store.wallet(user.id).balance < p * quantity)
      throw new HttpError(402, 'insufficient_funds', 'Недостаточно денег в кошельке');
    let filled = 0;
    for (const listing of listingsOf(def.id)) {
      if (filled === quantity || listing.price > p) break;
      if (listing.seller_id === user.id) continue;
      sell(store.items.get(listing.item_id), user.id, listing.price, 'balance');
      filled += 1;
    }
    const rest = quantity - filled;
    if (rest > 0) {
      const order = {
        id: store.nextId('ord'),
        seq: store.counters.get('ord'),
        user_id: user.id,
        def_id: def.id,
        price: p,
        quantity,
        filled,
        created_at: store.iso(),
      };
      store.orders.set(order.id, order);
      store.walletMove(user.id, 'order_hold', -p * rest, def.name);
      store.wallet(user.id).held += p * rest;
      marketChanged(def.id, user.id);
    }
    return { filled, status: rest === 0 ? 'filled' : 'open' };
  });

  router.del('/v1/market/orders/:id', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const order = store.orders.get(params.id);
    if (!order || order.user_id !== user.id || order.filled >= order.quantity)
      throw notFound('Заявка не найдена', 'order_not_found');
    const rest = (order.quantity - order.filled) * order.price;
    store.orders.delete(order.id);
    store.wallet(user.id).held -= rest;
    store.walletMove(user.id, 'order_release', rest, store.itemDefs.get(order.def_id).name);
    marketChanged(order.def_id, user.id);
  });

  router.post('/v1/market/sell-now', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    const item = ownItem(user, body.item_id);
    const def = store.itemDefs.get(item.def_id);
    if (!def.marketable) throw badRequest('Этот предмет нельзя продать на площадке', 'not_marketable');
    if (item.listing_id) throw conflict('Предмет выставлен на продажу — сначала снимите лот', 'already_listed');
    if (onHold(item)) throw badRequest('Предмет пока нельзя продать', 'trade_hold');
    const order = openOrders(def.id).find((o) => o.user_id !== user.id);
    if (!order) throw conflict('Заявок на покупку больше нет', 'no_orders');
    if (body.expected_price !== order.price) throw conflict('Цена изменилась, обновите страницу', 'price_changed');
    fillOrder(order, item);
    return { price: order.price };
  });

  router.get('/v1/market/my', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    const def = (id) => defView(store, store.itemDefs.get(id));
    return {
      listings: [...store.listings.values()]
        .filter((l) => l.seller_id === user.id)
        .map((l) => {
          const d = store.itemDefs.get(store.items.get(l.item_id).def_id);
          return {
            id: l.id,
            def: defView(store, d),
            price: l.price,
            seller_receives: netFor(d, l.price),
            created_at: l.created_at,
          };
        }),
      orders: [...store.orders.values()]
        .filter((o) => o.user_id === user.id && o.filled < o.quantity)
        .map((o) => ({ id: o.id, def: def(o.def_id), price: o.price, quantity: o.quantity, filled: o.filled })),
      history: store.deals
        .filter((d) => d.seller_id === user.id || d.buyer_id === user.id)
        .reverse()
        .map((d) => ({
          id: d.id,
          def: def(d.def_id),
          side: d.seller_id === user.id ? 'sold' : 'bought',
          price: d.price,
          seller_receives: d.seller_receives,
          created_at: d.created_at,
        })),
    };
  });

  // Trades ------------------------------------------------------------------
  const tradeView = (t, viewerId) => ({
    id: t.id,
    status: t.status,
    incoming: t.recipient_id === viewerId,
    sender: store.summary(store.users.get(t.sender_id)),
    recipient: store.summary(store.users.get(t.recipient_id)),
    give: t.give.map((id) => itemView(store, store.items.get(id))),
    take: t.take.map((id) => itemView(store, store.items.get(id))),
    message: t.message,
    created_at: t.created_at,
  });

  const tradeReady = (ids, ownerId) =>
    ids.every((id) => {
      const item = store.items.get(id);
      return (
        item &&
        item.owner_id === ownerId &&
        !item.listing_id &&
        !onHold(item) &&
        store.itemDefs.get(item.def_id).tradable
      );
    });

  router.get('/v1/trades', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    const mine = [...store.trades.values()]
      .filter((t) => t.sender_id === user.id || t.recipient_id === user.id)
      .reverse();
    return {
      incoming: mine
        .filter((t) => t.status === 'pending' && t.recipient_id === user.id)
        .map((t) => tradeView(t, user.id)),
      outgoing: mine.filter((t) => t.status === 'pending' && t.sender_id === user.id).map((t) => tradeView(t, user.id)),
      history: mine.filter((t) => t.status !== 'pending').map((t) => tradeView(t, user.id)),
    };
  });

  router.post('/v1/trades', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    const to = store.users.get(String(body.to_user_id ?? ''));
    if (!to || !store.areFriends(user.id, to.id)) throw forbidden('Обмен возможен только с друзьями', 'not_friends');
    const ids = (v) => {
      if (!Array.isArray(v) || v.some((x) => typeof x !== 'string') || v.length > 50)
        throw badRequest('give и take: списки идентификаторов', 'invalid_items');
      return [...new Set(v)];
    };
    const give = ids(body.give ?? []);
    const take = ids(body.take ?? []);
    const message = typeof body.message === 'string' ? body.message : '';
    if (give.length + take.length === 0) throw badRequest('Добавьте хотя бы один предмет', 'empty_trade');
    if ([...message].length > 300) throw badRequest('Сообщение: не длиннее 300 символов', 'too_long');
    if (!tradeReady(give, user.id)) throw badRequest('Часть ваших предметов нельзя обменять', 'item_unavailable');
    if (!tradeReady(take, to.id)) throw badRequest('Часть предметов друга нельзя обменять', 'item_unavailable');
    const trade = {
      id: store.nextId('tr'),
      sender_id: user.id,
      recipient_id: to.id,
      give,
      take,
      message,
      status: 'pending',
      created_at: store.iso(),
    };
    store.trades.set(trade.id, trade);
    hub.send(to.id, {
      type: 'notify',
      kind: 'trade_offer',
      title: 'Новое предложение обмена',
      body: `${user.display_name} предлагает обмен`,
    });
    hub.invalidate(to.id, [['trades']]);
    hub.invalidate(user.id, [['trades']]);
  });

  router.post('/v1/trades/:id/accept', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const t = store.trades.get(params.id);
    if (!t || t.recipient_id !== user.id) throw notFound('Обмен не найден', 'trade_not_found');
    if (t.status !== 'pending') throw conflict('Обмен уже завершён', 'trade_closed');
    if (!tradeReady(t.give, t.sender_id) || !tradeReady(t.take, t.recipient_id)) {
      t.status = 'invalid';
      hub.invalidate(t.sender_id, [['trades']]);
      throw conflict('Предметы обмена больше недоступны', 'trade_invalid');
    }
    for (const id of t.give) transferItem(store.items.get(id), t.recipient_id);
    for (const id of t.take) transferItem(store.items.get(id), t.sender_id);
    t.status = 'accepted';
    hub.send(t.sender_id, {
      type: 'notify',
      kind: 'trade_accepted',
      title: 'Обмен принят',
      body: `${user.display_name} принял(а) ваше предложение`,
    });
    for (const u of [t.sender_id, t.recipient_id]) hub.invalidate(u, [['trades'], ['inventory']]);
  });

  router.post('/v1/trades/:id/decline', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const t = store.trades.get(params.id);
    if (!t || (t.recipient_id !== user.id && t.sender_id !== user.id))
      throw notFound('Обмен не найден', 'trade_not_found');
    if (t.status !== 'pending') throw conflict('Обмен уже завершён', 'trade_closed');
    const byRecipient = t.recipient_id === user.id;
    t.status = byRecipient ? 'declined' : 'cancelled';
    const other = byRecipient ? t.sender_id : t.recipient_id;
    if (byRecipient)
      hub.send(other, {
        type: 'notify',
        kind: 'trade_declined',
        title: 'Обмен отклонён',
        body: `${user.display_name} отклонил(а) предложение`,
      });
    hub.invalidate(other, [['trades']]);
  });
}
