// The catalogue: games, their achievements and the item kinds, the same at every start. A kept
// state of players (state-file.mjs) may name only what is here, so it is known before anything
// is seeded.

// Pictures, builds and the rest come from the seed.
export const CATALOGUE_GAMES = [
  {
    slug: 'pelmoran-demo',
    title: 'Pelmoran Demo',
    art: 'arcade-sun',
    tagline: 'Маленькая игра, чтобы проверить запуск',
    tags: ['Демо', 'Аркада'],
    is_free: true,
    price_kopecks: 0,
    // The size line is written once the build is known, so it agrees with the size shown beside it.
    description: null,
    branches: [
      { name: 'stable', testers_only: false },
      { name: 'beta', testers_only: true },
    ],
  },
  {
    slug: 'moth-lantern',
    title: 'Moth Lantern',
    art: 'lantern-forest',
    tagline: 'Светлячки, фонари и тёмный лес',
    tags: ['Приключение', 'Головоломка'],
    price_kopecks: 49900,
    description:
      'Ведите мотылька через **тёмный лес** к свету.\n\n> «Лучшая инди-игра месяца»\n\n1. 40 уровней\n2. Кооператив на двоих\n',
    branches: [
      { name: 'stable', testers_only: false },
      { name: 'beta', testers_only: true },
    ],
    multiplayer: true,
  },
  {
    slug: 'star-courier',
    title: 'Star Courier',
    art: 'space-courier',
    tagline: 'Доставка грузов между станциями',
    tags: ['Симулятор', 'Космос'],
    price_kopecks: 29900,
    multiplayer: true,
    description: 'Космический курьер: *торгуйте*, летайте, доставляйте.',
  },
  {
    slug: 'ember-circuit',
    title: 'Ember Circuit',
    art: 'ember-circuit',
    tagline: 'Скоро',
    tags: ['Гонки'],
    price_kopecks: null,
    description: 'Игра в разработке.',
    branches: [{ name: 'stable', testers_only: false }],
  },
];

// Each game's achievements, by its slug.
export const CATALOGUE_ACHIEVEMENTS = {
  'pelmoran-demo': [
    { key: 'first_launch', title: 'Первый запуск', description: 'Запустите демо', points: 10 },
    { key: 'window_watcher', title: 'Наблюдатель', description: 'Держите окно открытым минуту', points: 20 },
  ],
  'moth-lantern': [
    { key: 'first_light', title: 'Первый свет', description: 'Зажгите первый фонарь', points: 10 },
    { key: 'chapter_3', title: 'Глава 3', description: 'Дойдите до третьей главы', points: 30 },
    { key: 'no_deaths', title: 'Без потерь', description: 'Пройдите главу, ни разу не погибнув', points: 50 },
  ],
};

export const CATALOGUE_ITEM_KINDS = [
  {
    id: 'd-moth-wings',
    name: 'Крылья мотылька',
    type: 'cosmetic',
    rarity: 'common',
    game: 'moth-lantern',
    description: 'Простые крылья.',
    tags: ['крылья'],
  },
  {
    id: 'd-lantern-blue',
    name: 'Синий фонарь',
    type: 'cosmetic',
    rarity: 'uncommon',
    game: 'moth-lantern',
    tags: ['фонарь'],
  },
  {
    id: 'd-firefly-jar',
    name: 'Банка светлячков',
    type: 'consumable',
    rarity: 'common',
    game: 'moth-lantern',
    description: 'Освещает путь на минуту.',
  },
  {
    id: 'd-golden-moth',
    name: 'Золотой мотылёк',
    type: 'collectible',
    rarity: 'legendary',
    game: 'moth-lantern',
    description: 'Один из десяти.',
    tags: ['коллекция', 'золото'],
  },
  {
    id: 'd-bg-aurora',
    name: 'Северное сияние',
    type: 'profile_background',
    rarity: 'epic',
    game: null,
    description: 'Фон профиля.',
    art: 'aurora',
  },
  {
    id: 'd-bg-forest',
    name: 'Ночной лес',
    type: 'profile_background',
    rarity: 'rare',
    game: 'moth-lantern',
    art: 'lantern-forest',
  },
  { id: 'd-bg-plain', name: 'Тёмный фон', type: 'profile_background', rarity: 'common', game: null, art: 'plain' },
  { id: 'd-courier-badge', name: 'Значок курьера', type: 'collectible', rarity: 'rare', game: 'star-courier' },
  { id: 'd-fuel-cell', name: 'Топливный элемент', type: 'consumable', rarity: 'uncommon', game: 'star-courier' },
  { id: 'd-ship-skin', name: 'Окраска «Комета»', type: 'cosmetic', rarity: 'epic', game: 'star-courier' },
  {
    id: 'd-demo-token',
    name: 'Жетон демо',
    type: 'collectible',
    rarity: 'common',
    game: 'pelmoran-demo',
    tradable: false,
    marketable: false,
    description: 'Нельзя передать.',
  },
  {
    id: 'd-founder',
    name: 'Знак основателя',
    type: 'collectible',
    rarity: 'legendary',
    game: null,
    marketable: false,
    description: 'Только для обмена.',
  },
];

// The names a kept state may use: game slugs, item kind ids, and each game's achievement keys.
export function catalogueNames() {
  return {
    games: new Set(CATALOGUE_GAMES.map((g) => g.slug)),
    itemKinds: new Set(CATALOGUE_ITEM_KINDS.map((k) => k.id)),
    achievements: new Map(
      Object.entries(CATALOGUE_ACHIEVEMENTS).map(([slug, list]) => [slug, new Set(list.map((a) => a.key))]),
    ),
  };
}
