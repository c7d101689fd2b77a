import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { buyerPays, feesOf, formatRub, sellerNet } from '../lib/economy.mjs';
import { messageQueue, startPlatform } from '../test-support/helpers.mjs';

let p;
let alice;
let carol;
before(async () => {
  p = await startPlatform();
  alice = (await p.login('alice')).access_token;
  carol = (await p.login('carol')).access_token;
});
after(() => p.stop());

const get = async (path, token) => (await p.api('GET', path, { token })).json;

// A signed-in live socket; `all` keeps every message in the order it came.
async function listen(token) {
  const ws = new WebSocket(`${p.origin.replace('http', 'ws')}/v1/ws`);
  const all = [];
  ws.on('message', (data) => all.push(JSON.parse(data.toString('utf8'))));
  const q = messageQueue(ws);
  await new Promise((r) => ws.once('open', r));
  ws.send(JSON.stringify({ type: 'auth', token, client: 'launcher' }));
  await q.next((m) => m.type === 'ready');
  return { ws, q, all };
}

describe('money rules', () => {
  test('seller net and buyer price at 5% + 10%', () => {
    const cases = [
      [115, 100],
      [114, 99],
      [130, 114],
      [12900, 11219],
      [3, 1],
      [2, 0],
      [0, 0],
      [-5, 0],
    ];
    for (const [price, net] of cases) assert.equal(sellerNet(price, 5, 10), net, `price ${price}`);
    assert.equal(buyerPays(99, 5, 10), 112);
    assert.equal(sellerNet(500, 0, 0), 500);
  });

  test('money reads as on the pages: digit groups, kopecks only when there are any', () => {
    const cases = [
      [0, '0 ₽'],
      [5, '0,05 ₽'],
      [99, '0,99 ₽'],
      [100, '1 ₽'],
      [150, '1,50 ₽'],
      [123456, '1\u00a0234,56 ₽'],
      [1000000, '10\u00a0000 ₽'],
    ];
    for (const [kopecks, text] of cases) assert.equal(formatRub(kopecks), text, `${kopecks}`);
  });
});

describe('seed data', () => {
  test('every seeded sale pays the seller what the fee rules give, and both wallets show it', async () => {
    const s = p.platform.store;
    assert.ok(s.deals.length >= 2);
    for (const d of s.deals) {
      const def = s.itemDefs.get(d.def_id);
      const fees = feesOf(def);
      assert.equal(d.seller_receives, sellerNet(d.price, fees.platform_percent, fees.game_percent), d.id);
      const lines = (userId, kind) =>
        s.walletEntries
          .filter(
            (e) => e.user_id === userId && e.kind === kind && e.note === def.name && e.created_at === d.created_at,
          )
          .map((e) => e.amount);
      assert.deepEqual(lines(d.seller_id, 'sale'), [d.seller_receives], d.id);
      assert.deepEqual(lines(d.buyer_id, 'purchase'), [-d.price], d.id);
    }

    // What Alice sees: her market history and her wallet name the same amount, newest first.
    const sold = (await get('/v1/market/my', alice)).history.filter((h) => h.side === 'sold');
    const wallet = await get('/v1/wallet/history', alice);
    assert.ok(sold.length > 0);
    for (const h of sold)
      assert.ok(
        wallet.some((e) => e.kind === 'sale' && e.amount === h.seller_receives && e.created_at === h.created_at),
        h.id,
      );
    const dates = wallet.map((e) => e.created_at);
    assert.deepEqual(dates, [...dates].sort().reverse());
  });

  test('every wallet line is of a kind the wallet page has a label for', () => {
    const named = new Set(['admin', 'sale', 'purchase', 'order_hold', 'order_release', 'refund']);
    const unnamed = p.platform.store.walletEntries.filter((e) => !named.has(e.kind)).map((e) => `${e.id} ${e.kind}`);
    assert.deepEqual(unnamed, []);
  });
});

describe('market', () => {
  test('buying a listing moves the item and the money, and tells the seller', async () => {
    const { ws, q } = await listen(carol);

    const item = await get('/v1/market/items/d-ship-skin', alice);
    const listing = item.listings[0];
    assert.equal(listing.seller.username, 'carol');
    assert.deepEqual(item.fees, { platform_percent: 5, game_percent: 10 });
    const before = { a: await get('/v1/wallet', alice), c: await get('/v1/wallet', carol) };

    const stale = await p.api('POST', `/v1/market/listings/${listing.id}/buy`, {
      token: alice,
      body: { expected_price: listing.price - 1 },
    });
    assert.equal(stale.status, 409);
    assert.equal(stale.json.error, 'price_changed');

    assert.equal(
      (
        await p.api('POST', `/v1/market/listings/${listing.id}/buy`, {
          token: alice,
          body: { expected_price: listing.price },
        })
      ).status,
      204,
    );
    const afterA = await get('/v1/wallet', alice);
    const afterC = await get('/v1/wallet', carol);
    assert.equal(afterA.balance, before.a.balance - listing.price);
    assert.equal(afterC.balance, before.c.balance + sellerNet(listing.price, 5, 10));
    assert.ok((await get('/v1/inventory', alice)).some((i) => i.def.id === 'd-ship-skin' && i.listing_id === null));
    assert.equal((await get('/v1/wallet/history', carol))[0].kind, 'sale');
    assert.equal((await get('/v1/wallet/history', alice))[0].kind, 'purchase');
    const sold = await q.next((m) => m.type === 'notify');
    assert.equal(sold.kind, 'item_sold');
    assert.equal((await get('/v1/market/my', carol)).history[0].side, 'sold');
    assert.equal(
      (
        await p.api('POST', `/v1/market/listings/${listing.id}/buy`, {
          token: alice,
          body: { expected_price: listing.price },
        })
      ).status,
      404,
    );
    ws.close();
  });

  test('search matches item names and game titles, in any letter case', async () => {
    const moth = ['d-bg-forest', 'd-firefly-jar', 'd-golden-moth', 'd-lantern-blue', 'd-moth-wings'];
    const cases = [
      ['q=moth', moth],
      ['q=%20LANTERN%20', moth],
      ['q=Star%20Courier', ['d-courier-badge', 'd-fuel-cell', 'd-ship-skin']],
      ['q=комета', ['d-ship-skin']],
      ['q=фон', ['d-bg-plain', 'd-lantern-blue']],
      ['q=moth&game=star-courier', []],
      ['q=pelmoran', []],
    ];
    for (const [query, ids] of cases) {
      const found = (await get(`/v1/market/items?${query}`, alice)).items.map((i) => i.id).sort();
      assert.deepEqual(found, ids, query);
    }
  });

  test('a buy order holds money until it is cancelled', async () => {
    const w0 = await get('/v1/wallet', carol);
    const placed = await p.api('POST', '/v1/market/orders', {
      token: carol,
      body: { def_id: 'd-golden-moth', price: 1000, quantity: 3 },
    });
    assert.deepEqual(placed.json, { filled: 0, status: 'open' });
    const w1 = await get('/v1/wallet', carol);
    assert.deepEqual(w1, { balance: w0.balance - 3000, held: w0.held + 3000 });
    const level = (await get('/v1/market/items/d-golden-moth', carol)).buy_orders.find((o) => o.price === 1000);
    assert.equal(level.quantity, 3);
    const mine = (await get('/v1/market/my', carol)).orders.find((o) => o.def.id === 'd-golden-moth');
    assert.equal((await p.api('DELETE', `/v1/market/orders/${mine.id}`, { token: carol })).status, 204);
    assert.deepEqual(await get('/v1/wallet', carol), w0);
    assert.deepEqual(
      (await get('/v1/wallet/history', carol)).slice(0, 2).map((e) => e.kind),
      ['order_release', 'order_hold'],
    );

    const tooMuch = await p.api('POST', '/v1/market/orders', {
      token: carol,
      body: { def_id: 'd-golden-moth', price: 10_000_000, quantity: 100 },
    });
    assert.equal(tooMuch.json.error, 'insufficient_funds');
    for (const body of [
      { price: 2, quantity: 1 },
      { price: 100, quantity: 0 },
      { price: 100, quantity: 101 },
      { price: 10.5, quantity: 1 },
    ]) {
      assert.equal(
        (await p.api('POST', '/v1/market/orders', { token: carol, body: { def_id: 'd-golden-moth', ...body } })).status,
        400,
        JSON.stringify(body),
      );
    }
  });

  test('a price beyond safe integers is refused as too large, not as too small', async () => {
    const item = (await get('/v1/inventory', alice)).find((i) => i.def.id === 'd-golden-moth' && !i.listing_id);
    const tooLarge = 'Цена слишком большая';
    const tooSmall = 'Цена: целое число копеек, не меньше 3';
    // Raw JSON texts: 1e400 reads as Infinity, which JSON.stringify cannot write.
    const cases = [
      ['9007199254740992', tooLarge],
      ['1e20', tooLarge],
      ['1e400', tooLarge],
      ['-1e20', tooSmall],
      ['2.5', tooSmall],
      ['"100"', tooSmall],
    ];
    const post = (path, fields) =>
      fetch(p.origin + path, {
        method: 'POST',
        headers: { authorization: `Bearer ${alice}`, 'content-type': 'application/json' },
        body: `{${fields}}`,
      }).then(async (r) => ({ status: r.status, ...(await r.json()) }));
    for (const [raw, message] of cases) {
      for (const path of ['/v1/market/listings', '/v1/market/orders']) {
        const r = await post(path, `"item_id":"${item.id}","def_id":"d-golden-moth","quantity":1,"price":${raw}`);
        assert.deepEqual([r.status, r.error, r.message], [400, 'invalid_price', message], `${path} ${raw}`);
      }
    }
    const largest = await post(
      '/v1/market/orders',
      `"def_id":"d-golden-moth","quantity":1,"price":${Number.MAX_SAFE_INTEGER}`,
    );
    assert.equal(largest.error, 'insufficient_funds');
  });

  test('listing below a standing buy order sells at once to that order', async () => {
    const wings = (await get('/v1/inventory', alice)).find((i) => i.def.id === 'd-moth-wings' && !i.listing_id);
    const best = (await get('/v1/market/items/d-moth-wings', alice)).buy_orders[0];
    const r = await p.api('POST', '/v1/market/listings', { token: alice, body: { item_id: wings.id, price: 150 } });
    assert.deepEqual(r.json, { status: 'sold', seller_receives: sellerNet(best.price, 5, 10) });
    assert.ok(!(await get('/v1/inventory', alice)).some((i) => i.id === wings.id));
  });
});

describe('sale messages', () => {
  test('the seller hears of a sale only when someone else made it', async () => {
    const { ws, q, all } = await listen(alice);
    const jars = (await get('/v1/inventory', alice)).filter((i) => i.def.id === 'd-firefly-jar' && !i.listing_id);
    const wings = (await get('/v1/inventory', alice)).find((i) => i.def.id === 'd-moth-wings' && !i.listing_id);

    // Made by the seller: selling at once to the best order, and listing below a standing order.
    const best = (await get('/v1/market/items/d-moth-wings', alice)).buy_orders[0];
    assert.equal(
      (
        await p.api('POST', '/v1/market/sell-now', {
          token: alice,
          body: { item_id: wings.id, expected_price: best.price },
        })
      ).status,
      200,
    );
    assert.equal(
      (await p.api('POST', '/v1/market/listings', { token: alice, body: { item_id: jars[0].id, price: 50 } })).json
        .status,
      'sold',
    );

    // Made by a buyer: the seller is told, in the pages' money form.
    assert.equal(
      (await p.api('POST', '/v1/market/listings', { token: alice, body: { item_id: jars[1].id, price: 575 } })).json
        .status,
      'listed',
    );
    const listing = (await get('/v1/market/items/d-firefly-jar', carol)).listings.find(
      (l) => l.seller.username === 'alice',
    );
    assert.equal(
      (await p.api('POST', `/v1/market/listings/${listing.id}/buy`, { token: carol, body: { expected_price: 575 } }))
        .status,
      204,
    );
    await q.next((m) => m.kind === 'item_sold');

    // One socket keeps order: a message for the earlier sales would have come first.
    assert.deepEqual(
      all.filter((m) => m.kind === 'item_sold').map((m) => m.body),
      ['Банка светлячков — вы получили 5 ₽'],
    );
    ws.close();
  });
});

describe('trades', () => {
  test('an accepted offer swaps the items; a used offer cannot be accepted twice', async () => {
    const carolId = (await get('/v1/users/me', carol)).id;
    const mine = (await get('/v1/inventory', alice)).find((i) => i.def.id === 'd-firefly-jar' && !i.listing_id);
    const theirs = (await get('/v1/users/carol/inventory', alice)).find((i) => i.def.id === 'd-fuel-cell');
    const created = await p.api('POST', '/v1/trades', {
      token: alice,
      body: { to_user_id: carolId, give: [mine.id], take: [theirs.id], message: 'Меняемся?' },
    });
    assert.equal(created.status, 204);
    const offer = (await get('/v1/trades', carol)).incoming.find((t) => t.message === 'Меняемся?');
    assert.equal(offer.incoming, true);
    assert.equal(offer.give[0].id, mine.id);
    assert.equal(
      (await p.api('POST', `/v1/trades/${offer.id}/accept`, { token: alice })).status,
      404,
      'only the recipient accepts',
    );
    assert.equal((await p.api('POST', `/v1/trades/${offer.id}/accept`, { token: carol })).status, 204);
    assert.ok((await get('/v1/inventory', carol)).some((i) => i.id === mine.id));
    assert.ok((await get('/v1/inventory', alice)).some((i) => i.id === theirs.id));
    assert.equal((await get('/v1/trades', alice)).history.find((t) => t.id === offer.id).status, 'accepted');
    assert.equal((await p.api('POST', `/v1/trades/${offer.id}/accept`, { token: carol })).status, 409);
  });

  test('offers are refused with non-friends, foreign or untradable items', async () => {
    const ids = Object.fromEntries((await get('/v1/users/search?q=o', alice)).map((u) => [u.username, u.id]));
    const inv = await get('/v1/inventory', alice);
    const token = inv.find((i) => i.def.id === 'd-demo-token');
    const held = inv.find((i) => i.tradable_after);
    const cases = [
      [{ to_user_id: ids.bob, give: [], take: [], message: '' }, 403],
      [{ to_user_id: ids.carol, give: [], take: [], message: '' }, 400],
      [{ to_user_id: ids.carol, give: [token.id], take: [], message: '' }, 400],
      [{ to_user_id: ids.carol, give: [held.id], take: [], message: '' }, 400],
      [{ to_user_id: ids.carol, give: ['it-none'], take: [], message: '' }, 400],
      [{ to_user_id: ids.carol, give: [inv[0].id], take: [], message: 'x'.repeat(301) }, 400],
    ];
    for (const [body, status] of cases) {
      assert.equal((await p.api('POST', '/v1/trades', { token: alice, body })).status, status, JSON.stringify(body));
    }
  });

  test('declining: the recipient declines, the sender withdraws', async () => {
    const carolId = (await get('/v1/users/me', carol)).id;
    const item = (await get('/v1/inventory', alice)).find((i) => !i.listing_id && i.def.tradable && !i.tradable_after);
    for (const [who, status] of [
      [carol, 'declined'],
      [alice, 'cancelled'],
    ]) {
      await p.api('POST', '/v1/trades', {
        token: alice,
        body: { to_user_id: carolId, give: [item.id], take: [], message: status },
      });
      const t = (await get('/v1/trades', alice)).outgoing.find((x) => x.message === status);
      assert.equal((await p.api('POST', `/v1/trades/${t.id}/decline`, { token: who })).status, 204);
      assert.equal((await get('/v1/trades', alice)).history.find((x) => x.id === t.id).status, status);
    }
  });
});
