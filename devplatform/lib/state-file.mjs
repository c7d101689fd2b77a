// The players' side of the store kept between runs in one JSON file: accounts, sessions, codes,
// friends, messages, libraries, inventories, wallets, the market and trades. The catalogue (games,
// builds, news, item kinds) comes from the seed at every start. The file is written whole through
// a temporary file and a rename, so a stop at any moment leaves the previous state or the new one;
// it is checked whole before anything of it is used.
import fs from 'node:fs';
import path from 'node:path';

const FORMAT = 'pelmoran-local-platform-state';
const VERSION = 1;

// How each kept field of the store is held in memory.
const SECTIONS = {
  users: 'map',
  sessions: 'map',
  accessTokens: 'map',
  refreshTokens: 'map',
  retiredRefresh: 'map',
  emailCodes: 'map',
  resetCodes: 'map',
  oauthCodes: 'map',
  handoffCodes: 'map',
  friendships: 'map',
  friendRequests: 'list',
  messages: 'list',
  comments: 'list',
  crashReports: 'list',
  library: 'sets',
  playtime: 'map',
  unlocked: 'list',
  items: 'map',
  wallets: 'map',
  walletEntries: 'list',
  listings: 'map',
  orders: 'map',
  deals: 'list',
  trades: 'map',
  uploads: 'files',
  counters: 'map',
};

export class StateFileError extends Error {}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isPair = (v) => Array.isArray(v) && v.length === 2 && typeof v[0] === 'string';

// Uploaded pictures are kept only while an account still shows them.
function keptUploads(store) {
  const shown = new Set();
  for (const u of store.users.values()) {
    const m = /\/media\/upload\/([^/?#]+)$/.exec(u.avatar_url ?? '');
    if (m) shown.add(m[1]);
  }
  return [...(store.uploads ?? new Map())].filter(([name]) => shown.has(name));
}

export function encodeState(store) {
  const sections = {};
  for (const [name, kind] of Object.entries(SECTIONS)) {
    if (kind === 'list') sections[name] = store[name];
    else if (kind === 'map') sections[name] = [...store[name]];
    else if (kind === 'sets') sections[name] = [...store[name]].map(([k, set]) => [k, [...set]]);
    else sections[name] = keptUploads(store).map(([k, f]) => [k, { type: f.type, data: f.data.toString('base64') }]);
  }
  return `${JSON.stringify({ format: FORMAT, version: VERSION, origin: store.origin, sections }, null, 1)}\n`;
}

// Checks the whole text; answers the decoded state or throws one line saying what is wrong.
export function decodeState(text) {
  let data;
  try {
    data = JSON.parse(text);
  } catch (error) {
    throw new StateFileError(`not JSON (${error.message})`);
  }
  if (!isObject(data) || data.format !== FORMAT) throw new StateFileError('not a state file of the local platform');
  if (data.version !== VERSION)
    throw new StateFileError(`state version ${JSON.stringify(data.version)}, this platform reads ${VERSION}`);
  if (typeof data.origin !== 'string' || !isObject(data.sections)) throw new StateFileError('no origin or sections');
  const out = {};
  for (const [name, kind] of Object.entries(SECTIONS)) {
    const v = data.sections[name];
    const bad = () => new StateFileError(`the section "${name}" is damaged`);
    if (!Array.isArray(v)) throw bad();
    if (kind === 'list') {
      if (!v.every(isObject)) throw bad();
      out[name] = v;
    } else if (kind === 'map') {
      if (!v.every((e) => isPair(e) && (isObject(e[1]) || typeof e[1] === 'string' || typeof e[1] === 'number')))
        throw bad();
      out[name] = new Map(v);
    } else if (kind === 'sets') {
      if (!v.every((e) => isPair(e) && Array.isArray(e[1]) && e[1].every((x) => typeof x === 'string'))) throw bad();
      out[name] = new Map(v.map(([k, list]) => [k, new Set(list)]));
    } else {
      if (
        !v.every((e) => isPair(e) && isObject(e[1]) && typeof e[1].type === 'string' && typeof e[1].data === 'string')
      )
        throw bad();
      out[name] = new Map(v.map(([k, f]) => [k, { type: f.type, data: Buffer.from(f.data, 'base64') }]));
    }
  }
  const wrong = (what) => new StateFileError(what);
  // Sign-in and search find an account by its username or e-mail, in any letter case: two
  // accounts under one of them would leave the second unreachable.
  const taken = { username: new Map(), email: new Map() };
  for (const [id, u] of out.users) {
    if (u.id !== id || typeof u.username !== 'string' || typeof u.email !== 'string')
      throw wrong(`the account "${id}" is damaged`);
    const sc = u.showcase;
    const isList = (v) => v === undefined || Array.isArray(v);
    if (sc != null && !(isObject(sc) && isList(sc.items) && isList(sc.achievements)))
      throw wrong(`the showcase of the account "${id}" is damaged`);
    for (const [field, seen] of Object.entries(taken)) {
      const key = u[field].trim().toLowerCase();
      if (seen.has(key)) throw wrong(`the accounts "${seen.get(key)}" and "${id}" have one ${field} "${u[field]}"`);
      seen.set(key, id);
    }
  }
  for (const [id, w] of out.wallets) {
    if (!Number.isSafeInteger(w.balance) || !Number.isSafeInteger(w.held))
      throw wrong(`the wallet of "${id}" is damaged`);
  }
  for (const [prefix, n] of out.counters)
    if (!Number.isSafeInteger(n)) throw wrong(`the counter "${prefix}" is damaged`);
  return { origin: data.origin, sections: out };
}

// What each kept record names: [what, name] pairs; a what ending in "?" may be null. Tokens and
// codes are kept under hashes, which a message does not show.
const NAMED = {
  users: (u) => [
    ['item?', u.profile_background_id],
    ...(u.showcase?.items ?? []).map((id) => ['item', id]),
    ['game?', u.showcase?.favorite_game],
  ],
  sessions: (s) => [['account', s.user_id]],
  accessTokens: (t) => [
    ['session', t.session_id],
    ['account', t.user_id],
  ],
  refreshTokens: (sessionId) => [['session', sessionId]],
  retiredRefresh: (sessionId) => [['session', sessionId]],
  emailCodes: (_, userId) => [['account', userId]],
  resetCodes: (_, userId) => [['account', userId]],
  oauthCodes: (c) => [['account', c.user_id]],
  handoffCodes: (c) => [['account', c.user_id]],
  friendships: (_, pair) => {
    const [a, b] = pair.split('|');
    return [
      ['account', a],
      ['account', b],
    ];
  },
  friendRequests: (r) => [
    ['account', r.from],
    ['account', r.to],
  ],
  messages: (m) => [
    ['account', m.sender_id],
    ['account', m.recipient_id],
  ],
  comments: (c) => [
    ['account', c.wall_id],
    ['account', c.author_id],
  ],
  crashReports: (r) => [['account?', r.user_id]],
  library: (slugs, userId) => [['account', userId], ...[...slugs].map((slug) => ['game', slug])],
  playtime: (_, key) => {
    const [userId, slug] = key.split('|');
    return [
      ['account', userId],
      ['game', slug],
    ];
  },
  unlocked: (u) => [
    ['account', u.user_id],
    ['achievement', `${u.game}/${u.key}`],
  ],
  items: (i) => [
    ['item kind', i.def_id],
    ['account', i.owner_id],
    ['listing?', i.listing_id],
  ],
  wallets: (_, userId) => [['account', userId]],
  walletEntries: (e) => [['account', e.user_id]],
  listings: (l) => [
    ['item', l.item_id],
    ['account', l.seller_id],
  ],
  orders: (o) => [
    ['account', o.user_id],
    ['item kind', o.def_id],
  ],
  deals: (d) => [
    ['item kind', d.def_id],
    ['account', d.seller_id],
    ['account', d.buyer_id],
  ],
  trades: (t) => [
    ['account', t.sender_id],
    ['account', t.recipient_id],
    ...[t.give, t.take].flatMap((ids) => (Array.isArray(ids) ? ids : [null])).map((id) => ['item', id]),
  ],
};
const HASHED = new Set(['accessTokens', 'refreshTokens', 'retiredRefresh', 'oauthCodes', 'handoffCodes']);

// Every name a decoded state uses must be there: the players' side in the state itself, games,
// item kinds and achievements in the catalogue. Otherwise the platform would start and fail
// later, answer by answer; this says the first one found, as one line.
export function checkReferences({ sections }, catalogue) {
  const present = {
    account: sections.users,
    session: sections.sessions,
    item: sections.items,
    listing: sections.listings,
    game: catalogue.games,
    'item kind': catalogue.itemKinds,
    achievement: {
      has: (name) => {
        const at = name.indexOf('/');
        return catalogue.achievements.get(name.slice(0, at))?.has(name.slice(at + 1)) ?? false;
      },
    },
  };
  for (const [section, named] of Object.entries(NAMED)) {
    const records = sections[section];
    const entries = Array.isArray(records) ? records.map((r, i) => [i, r]) : [...records];
    for (const [key, record] of entries) {
      for (const [what, name] of named(record, key)) {
        const optional = what.endsWith('?');
        const kind = optional ? what.slice(0, -1) : what;
        if (optional && name == null) continue;
        if (typeof name === 'string' && present[kind].has(name)) continue;
        const where = Array.isArray(records)
          ? `entry ${key + 1} of "${section}"`
          : HASHED.has(section)
            ? `an entry of "${section}"`
            : `"${section}" entry "${key}"`;
        throw new StateFileError(`${where} names the ${kind} ${JSON.stringify(name ?? null)}, which is not there`);
      }
    }
  }
  // An item on sale and its listing name each other: a second listing of one item would sell it
  // twice.
  for (const [id, listing] of sections.listings) {
    const named = sections.items.get(listing.item_id).listing_id;
    if (named !== id)
      throw new StateFileError(
        `"listings" entry "${id}" is for the item "${listing.item_id}", which names ${named == null ? 'no listing' : `the listing "${named}"`}`,
      );
  }
  for (const [id, item] of sections.items) {
    if (item.listing_id != null && sections.listings.get(item.listing_id).item_id !== id)
      throw new StateFileError(
        `"items" entry "${id}" names the listing "${item.listing_id}", which is for another item`,
      );
  }
  // Every account has its library: adding a game to it takes that for granted.
  for (const id of sections.users.keys())
    if (!sections.library.has(id)) throw new StateFileError(`the account "${id}" has no library`);
}

// The decoded state in place of the seed's players; links to the previous address move to this one.
export function applyState(store, { origin, sections }) {
  const moved = (v) => {
    if (typeof v === 'string') return v.startsWith(`${origin}/`) ? store.origin + v.slice(origin.length) : v;
    if (Array.isArray(v)) return v.map(moved);
    if (isObject(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, moved(x)]));
    return v;
  };
  for (const [name, kind] of Object.entries(SECTIONS)) {
    const value = sections[name];
    if (name === 'counters') {
      for (const [prefix, n] of value) store.counters.set(prefix, Math.max(n, store.counters.get(prefix) ?? 0));
    } else if (kind === 'list') store[name] = value.map(moved);
    else if (kind === 'map') store[name] = new Map([...value].map(([k, v]) => [k, moved(v)]));
    else store[name] = value;
  }
}

// Null when there is no file yet; StateFileError when it cannot be used, whole or with the
// catalogue's names (catalogueNames()).
export function readStateFile(file, catalogue) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw new StateFileError(`the saved state ${file} cannot be read (${error.code ?? error.message})`);
  }
  try {
    const state = decodeState(text);
    checkReferences(state, catalogue);
    return state;
  } catch (error) {
    throw new StateFileError(`the saved state ${file} is damaged: ${error.message}`);
  }
}

// Temporary files left by a platform that was killed while writing.
export function removeStaleTemporaries(file) {
  const dir = path.dirname(file);
  const prefix = `${path.basename(file)}.tmp-`;
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return;
  }
  for (const name of names) {
    if (!name.startsWith(prefix)) continue;
    const pid = Number(name.slice(prefix.length));
    if (Number.isInteger(pid) && pid > 0 && pid !== process.pid && alive(pid)) continue;
    fs.rmSync(path.join(dir, name), { force: true });
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

export function writeStateFile(file, text) {
  const dir = path.dirname(file);
  fs.mkdirSync(dir, { recursive: true });
  const temp = path.join(dir, `${path.basename(file)}.tmp-${process.pid}`);
  const fd = fs.openSync(temp, 'w', 0o600);
  try {
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temp, file);
  const dirFd = fs.openSync(dir, 'r');
  try {
    fs.fsyncSync(dirFd);
  } finally {
    fs.closeSync(dirFd);
  }
}
