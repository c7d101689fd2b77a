// Seed data: enough players, games, content and economy for every screen to show real data.
import { CATALOGUE_ACHIEVEMENTS, CATALOGUE_GAMES, CATALOGUE_ITEM_KINDS } from './catalogue.mjs';
import { bookSale } from './economy.mjs';
import { addBuild, fillerBytes, readIfExists } from './games.mjs';
import { linuxSdkLibrary } from './sdk-runtime.mjs';
import { picture } from './art/index.mjs';
import { pictureSubject } from './media.mjs';
import { streamPageUrl } from './stream-player.mjs';

export const SEED_ACCOUNTS = [
  {
    username: 'alice',
    email: 'alice@pelmoran.test',
    password: 'alice-password',
    display_name: 'Алиса',
    verified: true,
    role: 'developer',
  },
  {
    username: 'bob',
    email: 'bob@pelmoran.test',
    password: 'bob-password',
    display_name: 'Боб',
    verified: false,
    role: 'player',
  },
  {
    username: 'carol',
    email: 'carol@pelmoran.test',
    password: 'carol-password',
    display_name: 'Кэрол',
    verified: true,
    role: 'admin',
  },
];

const DAY = 86_400_000;
// The SDK version of the library that the demo game ships itself.
export const DEMO_OWN_SDK_VERSION = '0.9.0';

// The demo game's files for one platform; the real program when it has been built. Like every
// catalogue game it carries its own picture, which the program shows under its title.
export function demoFiles(ctx, platform) {
  const binary = platform === 'linux-x64' ? readIfExists(ctx.options.demoBinary) : null;
  const exe = platform === 'linux-x64' ? 'bin/pelmoran-demo-game' : 'PelmoranDemo.exe';
  const exeData =
    binary ??
    (platform === 'linux-x64'
      ? '#!/bin/sh\n# Placeholder: build the target pelmoran-demo-game for the real demo program.\necho "Pelmoran Demo placeholder: $PELMORAN_GAME"\nsleep 2\n'
      : Buffer.concat([Buffer.from('MZ'), fillerBytes('demo-exe', 4096)]));
  const sdkDir = exe.includes('/') ? `${exe.slice(0, exe.lastIndexOf('/'))}/` : '';
  // The demo ships the SDK library it was made with; the launcher puts the current runtime's in
  // its place.
  const sdkLibrary =
    platform === 'linux-x64'
      ? { path: `${sdkDir}libpelmoran_sdk.so`, data: linuxSdkLibrary(ctx, DEMO_OWN_SDK_VERSION) }
      : { path: `${sdkDir}pelmoran_sdk.dll`, data: `game's own SDK library copy (${platform})\n` };
  const readme = 'Pelmoran Demo\n\nМаленькая демонстрационная игра локальной платформы.\n';
  return {
    executable: exe,
    files: [
      { path: exe, data: exeData },
      sdkLibrary,
      { path: 'data/cover.svg', data: picture('hero', pictureSubject(ctx.store, 'hero', 'pelmoran-demo')) },
      { path: 'data/readme.txt', data: readme },
      { path: 'data/copy-of-readme.txt', data: readme },
      { path: 'data/level-01.pak', data: fillerBytes('demo/level-01', 1536 * 1024) },
      { path: 'data/music.ogg', data: fillerBytes('demo/music', 3 * 1024 * 1024) },
      { path: 'data/Уровни/первый "уровень".txt', data: 'Уровень 1: путь с кириллицей и кавычками.\n' },
    ],
  };
}

// Another catalogue game: on Linux the demo's program under the game's own name, which shows the
// title from the launch ticket over the game's own picture (data/cover.svg).
function gameFiles(ctx, slug, platform, sizeMiB) {
  const exe = platform === 'linux-x64' ? `bin/${slug}` : `${slug.replace(/-/g, '')}.exe`;
  const exeData =
    platform === 'linux-x64'
      ? (readIfExists(ctx.options.demoBinary) ??
        `#!/bin/sh\n# Placeholder: build the target pelmoran-demo-game for the real program.\necho "${slug}: build the target pelmoran-demo-game to play"\nsleep 2\n`)
      : Buffer.concat([Buffer.from('MZ'), fillerBytes(`${slug}-exe`, 8192)]);
  const art = picture('hero', pictureSubject(ctx.store, 'hero', slug));
  return {
    executable: exe,
    files: [
      { path: exe, data: exeData },
      { path: 'data/cover.svg', data: art },
      { path: 'data/readme.txt', data: `${slug}\n` },
      { path: 'data/assets-0.pak', data: fillerBytes(`${slug}/assets-0`, Math.floor(sizeMiB * 0.6 * 1024 * 1024)) },
      { path: 'data/assets-1.pak', data: fillerBytes(`${slug}/assets-1`, Math.floor(sizeMiB * 0.4 * 1024 * 1024)) },
      { path: 'data/config/default.cfg', data: 'fullscreen=false\nvsync=true\n' },
      { path: 'data/config/empty.cfg', data: '' },
    ],
  };
}

// Whole mebibytes above the size, as the pages count them.
function demoDescription(bytes) {
  const mb = Math.floor(bytes / (1024 * 1024)) + 1;
  return `Демонстрационная игра локальной платформы. Она забирает **билет запуска** и показывает, кто играет.\n\n- бесплатно\n- меньше ${mb} МБ\n`;
}

export function seed(ctx) {
  const { store: s, auth } = ctx;
  const ago = (days, hours = 0) => s.iso(s.now() - days * DAY - hours * 3_600_000);
  const ahead = (days, hours = 0) => s.iso(s.now() + days * DAY + hours * 3_600_000);

  // Players ------------------------------------------------------------------
  const u = {};
  for (const a of SEED_ACCOUNTS) {
    u[a.username] = auth.createUser({
      email: a.email,
      username: a.username,
      password: a.password,
      display_name: a.display_name,
      email_verified: a.verified,
      role: a.role,
    });
    u[a.username].created_at = ago(200);
  }
  if (!u.bob.email_verified) auth.sendVerificationCode(u.bob);
  const bot = (username, display_name, presence, auto_reply) => {
    const b = auth.createUser({
      email: `${username}@bots.pelmoran.test`,
      username,
      display_name,
      email_verified: true,
    });
    Object.assign(b, { bot: true, presence, auto_reply, created_at: ago(400), last_seen_at: ago(0, 2) });
    return b;
  };
  u.tavi = bot(
    'tavi',
    'Тэви',
    { status: 'in_game', game: 'moth-lantern', game_title: 'Moth Lantern', details: 'Глава 3' },
    'Привет! Я сейчас в Moth Lantern, отвечу позже.',
  );
  u.mirra = bot('mirra', 'Мирра', { status: 'online', game: null, game_title: null, details: null }, 'Ага, вижу!');
  u.oleg = bot('oleg', 'Олег', null, null);
  u.oleg.last_seen_at = ago(3);

  Object.assign(u.alice, {
    bio: 'Собираю фоны профиля и прохожу всё на 100%.',
    real_name: 'Алиса К.',
    country: 'RU',
    xp: 3450,
    badges: [
      {
        key: 'collector',
        title: 'Коллекционер',
        level: 2,
        description: 'Собрано 10 предметов',
        next: 'Соберите 25 предметов',
      },
      { key: 'veteran', title: 'Ветеран', level: 1, description: 'Аккаунту больше полугода', next: null },
    ],
  });
  Object.assign(u.carol, {
    bio: 'Модерирую сообщество.',
    country: 'KZ',
    xp: 1200,
    privacy_inventory: 'friends',
    comments_policy: 'friends',
  });
  Object.assign(u.bob, { xp: 150, privacy_profile: 'friends' });
  u.tavi.xp = 8800;

  // Games --------------------------------------------------------------------
  const game = (slug, title, extra) => {
    const g = {
      id: `g-${slug}`,
      seq: s.games.size + 1,
      slug,
      title,
      tagline: null,
      tags: [],
      is_free: false,
      price_kopecks: null,
      multiplayer: false,
      cover_url: s.media(`cover/${slug}.svg`),
      hero_url: s.media(`hero/${slug}.svg`),
      icon_url: s.media(`icon/${slug}.svg`),
      description: null,
      screenshots: [1, 2, 3].map((n) => s.media(`shot/${slug}-${n}.svg`)),
      branches: [{ name: 'stable', testers_only: false }],
      ...extra,
    };
    s.games.set(slug, g);
    return g;
  };
  for (const { slug, title, ...fields } of CATALOGUE_GAMES) game(slug, title, structuredClone(fields));
  for (const platform of ['linux-x64', 'windows-x64']) {
    const d = demoFiles(ctx, platform);
    addBuild(s, {
      game: 'pelmoran-demo',
      branch: 'stable',
      platform,
      version: '1.0.0',
      executable: d.executable,
      files: d.files,
      changelog: 'Первый выпуск.',
    });
    if (platform === 'linux-x64')
      s.games.get('pelmoran-demo').description = demoDescription(s.builds.at(-1).total_size);
    for (const slug of ['moth-lantern', 'star-courier']) {
      const f = gameFiles(ctx, slug, platform, slug === 'moth-lantern' ? 8 : 5);
      addBuild(s, {
        game: slug,
        branch: 'stable',
        platform,
        version: slug === 'moth-lantern' ? '1.4.0' : '0.9.2',
        executable: f.executable,
        args: ['--launcher'],
        files: f.files,
        changelog: '- Исправления ошибок\n- Новые уровни',
      });
    }
  }
  const dBeta = demoFiles(ctx, 'linux-x64');
  addBuild(s, {
    game: 'pelmoran-demo',
    branch: 'beta',
    platform: 'linux-x64',
    version: '1.1.0-beta',
    executable: dBeta.executable,
    args: ['--beta'],
    files: dBeta.files,
    changelog: 'Бета: новые эффекты.',
  });
  const mBeta = gameFiles(ctx, 'moth-lantern', 'linux-x64', 8);
  addBuild(s, {
    game: 'moth-lantern',
    branch: 'beta',
    platform: 'linux-x64',
    version: '1.5.0-beta.1',
    executable: mBeta.executable,
    files: mBeta.files,
    changelog: 'Бета пятой главы.',
  });

  s.library.get(u.alice.id).add('pelmoran-demo').add('moth-lantern');
  s.library.get(u.bob.id).add('pelmoran-demo');
  s.library.get(u.carol.id).add('pelmoran-demo').add('star-courier');
  s.library.get(u.tavi.id).add('moth-lantern');
  s.testers.set('moth-lantern', new Set([u.alice.id]));
  s.testers.set('pelmoran-demo', new Set([u.alice.id, u.carol.id]));

  for (const [slug, list] of Object.entries(CATALOGUE_ACHIEVEMENTS)) s.achievementDefs.set(slug, structuredClone(list));
  s.unlocked.push(
    { user_id: u.alice.id, game: 'moth-lantern', key: 'first_light', unlocked_at: ago(20) },
    { user_id: u.alice.id, game: 'moth-lantern', key: 'chapter_3', unlocked_at: ago(4) },
    { user_id: u.alice.id, game: 'pelmoran-demo', key: 'first_launch', unlocked_at: ago(1) },
    { user_id: u.tavi.id, game: 'moth-lantern', key: 'first_light', unlocked_at: ago(50) },
  );
  s.playtime.set(`${u.alice.id}|moth-lantern`, { minutes: 1260, recent_minutes: 190, last_played: ago(1) });
  s.playtime.set(`${u.alice.id}|pelmoran-demo`, { minutes: 12, recent_minutes: 12, last_played: ago(2) });
  s.playtime.set(`${u.tavi.id}|moth-lantern`, { minutes: 5400, recent_minutes: 600, last_played: ago(0, 1) });
  u.alice.showcase = { favorite_game: 'moth-lantern', items: [], achievements: [] };

  // Social -------------------------------------------------------------------
  const friends = (a, b, days) => s.friendships.set(s.pairKey(a.id, b.id), s.now() - days * DAY);
  friends(u.alice, u.carol, 120);
  friends(u.alice, u.tavi, 90);
  friends(u.alice, u.mirra, 30);
  friends(u.bob, u.carol, 10);
  friends(u.carol, u.tavi, 60);
  s.friendRequests.push({ from: u.oleg.id, to: u.alice.id, created_at: ago(1) });
  s.friendRequests.push({ from: u.alice.id, to: u.bob.id, created_at: ago(2) });

  const msg = (from, to, body, days, read = true) => {
    s.messages.push({
      id: s.nextId('m'),
      seq: s.messages.length + 1,
      sender_id: from.id,
      recipient_id: to.id,
      body,
      created_at: ago(days),
      read_at: read ? ago(days - 0.01) : null,
    });
  };
  msg(u.tavi, u.alice, 'Привет! Идёшь вечером в Moth Lantern?', 2);
  msg(u.alice, u.tavi, 'Да, после восьми.', 1.9);
  msg(u.tavi, u.alice, 'Отлично, жду в лобби.', 1.8);
  msg(u.carol, u.alice, 'Посмотри новый фон на площадке, он редкий.', 1);
  msg(u.alice, u.carol, 'Уже купила :)', 0.9);
  msg(u.mirra, u.alice, 'Можешь предложить обмен за «Северное сияние»?', 0.1, false);

  const comment = (wall, author, body, days) =>
    s.comments.push({
      id: s.nextId('c'),
      seq: s.comments.length + 1,
      wall_id: wall.id,
      author_id: author.id,
      body,
      created_at: ago(days),
    });
  comment(u.alice, u.carol, 'Спасибо за обмен!', 5);
  comment(u.alice, u.tavi, 'Лучший напарник в Moth Lantern.', 2);
  comment(u.carol, u.alice, 'Удачной модерации!', 3);

  // Content ------------------------------------------------------------------
  const news = (slug, title, summary, body, days, extra = {}) =>
    s.news.push({
      id: s.nextId('n'),
      slug,
      title,
      summary,
      body,
      cover_url: s.media(`news/${slug}.svg`),
      pinned: false,
      game: null,
      published_at: ago(days),
      ...extra,
    });
  news(
    'welcome',
    'Добро пожаловать на локальную платформу',
    'Всё, что нужно для разработки лаунчера.',
    `Эта платформа работает **только на вашем компьютере**, по адресу \`${s.origin}\`.\n\n## Что есть\n\n- игры и сборки с подписанными манифестами\n- друзья, сообщения и обмены\n- торговая площадка\n- прямые эфиры со своим проигрывателем\n\nКак с ней работать, написано в \`README.md\` и \`devplatform/README.md\` репозитория.\n`,
    0.5,
    { pinned: true },
  );
  news(
    'moth-lantern-1-4',
    'Moth Lantern 1.4: глава третья',
    'Новые уровни и фонари.',
    '## Что нового\n\n1. Третья глава\n2. Новые *светлячки*\n3. Исправлены ошибки\n\n> Спасибо тестерам!\n',
    3,
    { game: 'moth-lantern' },
  );
  news(
    'demo-released',
    'Вышла Pelmoran Demo',
    'Бесплатная демонстрационная игра.',
    'Заберите **Pelmoran Demo** бесплатно и запустите её из библиотеки.\n',
    6,
    { game: 'pelmoran-demo' },
  );
  news(
    'market-open',
    'Торговая площадка открыта',
    'Продавайте и покупайте предметы.',
    '### Комиссии\n\n| Кому | Сколько |\n|---|---|\n| Площадке | 5% |\n| Игре | 10% |\n',
    10,
  );
  news('star-courier-preview', 'Star Courier: ранний доступ', null, 'Ранний доступ откроется скоро.\n', 20, {
    game: 'star-courier',
  });

  const event = (title, description, starts, ends, gameSlug = null, url = null) =>
    s.events.push({ id: s.nextId('e'), title, description, starts_at: starts, ends_at: ends, url, game: gameSlug });
  event(
    'Кубок Star Courier',
    'Гонка доставок между станциями. Итоги подведены, награды начислены.',
    ago(5),
    ago(3),
    'star-courier',
  );
  event(
    'Турнир по Moth Lantern',
    'Соревнование на скорость прохождения первой главы. Призы — редкие фоны профиля. Трансляция — на канале Тэви.',
    ago(1),
    ahead(2),
    'moth-lantern',
    streamPageUrl(s, 'tavi_plays'),
  );
  event('Неделя скидок', 'Скидки на все игры студии.', ahead(5), ahead(12));
  event('Стрим разработчиков', 'Показываем Ember Circuit.', ago(15), ago(14), 'ember-circuit');

  s.streams.streams = [
    {
      user_login: 'pelmoran_studio',
      user_name: 'Pelmoran Studio',
      title: 'Разработка Ember Circuit',
      thumbnail_url: s.media('stream/pelmoran_studio.svg'),
      viewer_count: 321,
      game: { title: 'Ember Circuit' },
      game_slug: 'ember-circuit',
      url: streamPageUrl(s, 'pelmoran_studio'),
    },
    {
      user_login: 'tavi_plays',
      user_name: 'Тэви',
      title: 'Moth Lantern без смертей',
      thumbnail_url: s.media('stream/tavi_plays.svg'),
      viewer_count: 57,
      game: { title: 'Moth Lantern' },
      game_slug: 'moth-lantern',
      url: streamPageUrl(s, 'tavi_plays'),
    },
  ];

  // Economy ------------------------------------------------------------------
  const def = (id, name, type, rarity, gameSlug, extra = {}) => {
    const d = {
      id,
      seq: s.itemDefs.size + 1,
      name,
      description: null,
      type,
      rarity,
      game: gameSlug,
      icon_url: s.media(`item/${id}.svg`),
      image_url: type === 'profile_background' ? s.media(`background/${id}.svg`) : null,
      tradable: true,
      marketable: true,
      tags: [],
      ...extra,
    };
    s.itemDefs.set(id, d);
    return d;
  };
  for (const { id, name, type, rarity, game: gameSlug, ...fields } of CATALOGUE_ITEM_KINDS)
    def(id, name, type, rarity, gameSlug, structuredClone(fields));
  const give = (owner, defId, opts = {}) => {
    const item = {
      id: s.nextId('it'),
      def_id: defId,
      owner_id: owner.id,
      listing_id: null,
      tradable_after: null,
      acquired_at: ago(opts.days ?? 7),
      ...opts.extra,
    };
    s.items.set(item.id, item);
    return item;
  };
  const aliceBg = give(u.alice, 'd-bg-aurora', { days: 30 });
  give(u.alice, 'd-bg-forest');
  const aliceWings = give(u.alice, 'd-moth-wings');
  give(u.alice, 'd-moth-wings');
  give(u.alice, 'd-firefly-jar');
  give(u.alice, 'd-firefly-jar');
  give(u.alice, 'd-firefly-jar');
  give(u.alice, 'd-golden-moth', { days: 60 });
  give(u.alice, 'd-demo-token');
  give(u.alice, 'd-founder');
  give(u.alice, 'd-lantern-blue', { days: 0, extra: { tradable_after: ahead(3) } });
  u.alice.profile_background_id = aliceBg.id;
  u.alice.showcase.items = [aliceWings.id];
  give(u.bob, 'd-moth-wings');
  give(u.bob, 'd-demo-token');
  const carolSkin = give(u.carol, 'd-ship-skin');
  give(u.carol, 'd-courier-badge');
  give(u.carol, 'd-fuel-cell');
  give(u.carol, 'd-bg-plain');
  const taviItems = [
    give(u.tavi, 'd-lantern-blue'),
    give(u.tavi, 'd-lantern-blue'),
    give(u.tavi, 'd-bg-forest'),
    give(u.tavi, 'd-golden-moth'),
    give(u.tavi, 'd-moth-wings'),
  ];
  const mirraItems = [
    give(u.mirra, 'd-firefly-jar'),
    give(u.mirra, 'd-fuel-cell'),
    give(u.mirra, 'd-bg-plain'),
    give(u.mirra, 'd-ship-skin'),
  ];

  const list = (item, price, days) => {
    const l = {
      id: s.nextId('lst'),
      seq: s.counters.get('lst'),
      item_id: item.id,
      seller_id: item.owner_id,
      price,
      created_at: ago(days),
    };
    s.listings.set(l.id, l);
    item.listing_id = l.id;
  };
  list(taviItems[0], 3450, 2);
  list(taviItems[1], 3990, 1);
  list(taviItems[2], 12900, 3);
  list(taviItems[3], 499000, 5);
  list(mirraItems[0], 115, 1);
  list(mirraItems[1], 850, 2);
  list(mirraItems[2], 290, 4);
  list(carolSkin, 24900, 1);

  // Wallet lines are written oldest first, so every history reads newest first by date too.
  const at = (days) => s.now() - days * DAY;
  const wallets = { alice: 150000, bob: 20000, carol: 80000, tavi: 500000, mirra: 100000, oleg: 0 };
  for (const [name, amount] of Object.entries(wallets))
    if (amount) s.walletMove(u[name].id, 'admin', amount, 'Пополнение от студии', at(30));

  // Past sales go through the market's own fee rules, like live ones.
  const sold = (defId, seller, buyer, price, days) =>
    bookSale(s, {
      def: s.itemDefs.get(defId),
      sellerId: seller.id,
      buyerId: buyer.id,
      price,
      paid: 'balance',
      at: at(days),
    });
  sold('d-bg-forest', u.tavi, u.alice, 12900, 8);
  sold('d-firefly-jar', u.alice, u.mirra, 130, 5);

  // With the sales above, Alice's history shows every kind of wallet movement.
  s.walletMove(u.alice.id, 'order_hold', -500, 'Синий фонарь', at(4));
  s.walletMove(u.alice.id, 'order_release', 500, 'Синий фонарь', at(3.5));
  s.walletMove(u.alice.id, 'refund', 12900, 'Возврат покупки', at(3));
  s.walletMove(u.alice.id, 'admin', 1000, 'Награда: Кубок Star Courier', at(2));

  const order = (user, defId, price, quantity) => {
    const o = {
      id: s.nextId('ord'),
      seq: s.counters.get('ord'),
      user_id: user.id,
      def_id: defId,
      price,
      quantity,
      filled: 0,
      created_at: ago(1),
    };
    s.orders.set(o.id, o);
    s.walletMove(user.id, 'order_hold', -price * quantity, s.itemDefs.get(defId).name, at(1));
    s.wallet(user.id).held += price * quantity;
  };
  order(u.mirra, 'd-moth-wings', 230, 3);
  order(u.tavi, 'd-moth-wings', 200, 5);
  order(u.tavi, 'd-bg-aurora', 45000, 1);
  order(u.carol, 'd-firefly-jar', 90, 10);
  order(u.alice, 'd-ship-skin', 20000, 1);

  // Deterministic daily history: a few missing days, a drifting median.
  for (const d of s.itemDefs.values()) {
    if (!d.marketable) continue;
    const base = { common: 150, uncommon: 900, rare: 9000, epic: 30000, legendary: 400000 }[d.rarity];
    const noise = fillerBytes(`history/${d.id}`, 64);
    const points = [];
    for (let i = 30; i >= 1; i--) {
      const r = noise[i];
      if (r % 7 === 0) continue;
      points.push({
        day: new Date(s.now() - i * DAY).toISOString().slice(0, 10),
        median: Math.max(3, Math.round(base * (0.8 + (r / 255) * 0.4 + (30 - i) / 150))),
        volume: 1 + (r % 9),
      });
    }
    s.priceBase.set(d.id, points);
  }

  // Trades -------------------------------------------------------------------
  const trade = (from, to, giveIds, takeIds, message, status, days) =>
    s.trades.set(s.nextId('tr'), {
      id: `tr${s.counters.get('tr')}`,
      sender_id: from.id,
      recipient_id: to.id,
      give: giveIds,
      take: takeIds,
      message,
      status,
      created_at: ago(days),
    });
  const carolBadge = [...s.items.values()].find((i) => i.owner_id === u.carol.id && i.def_id === 'd-courier-badge');
  const aliceJar = [...s.items.values()].find((i) => i.owner_id === u.alice.id && i.def_id === 'd-firefly-jar');
  trade(u.carol, u.alice, [carolBadge.id], [aliceJar.id], 'Меняю значок на банку?', 'pending', 0.5);
  trade(u.alice, u.tavi, [aliceJar.id], [taviItems[4].id], '', 'pending', 1);
  trade(u.tavi, u.alice, [], [], 'Старый обмен', 'declined', 12);

  s.sdk.enabled = true;
  return u;
}
