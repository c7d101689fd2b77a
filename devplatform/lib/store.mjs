// The platform's whole state, in memory. Modules share one Store; nothing is persisted.

export class Store {
  constructor({ now = () => Date.now(), origin = 'http://127.0.0.1:8787' } = {}) {
    this.now = now;
    this.origin = origin;
    this.counters = new Map();

    this.users = new Map();
    this.sessions = new Map();
    this.accessTokens = new Map();
    this.refreshTokens = new Map(); // hash -> session id (current token of a session)
    this.retiredRefresh = new Map(); // hash -> session id (rotated away; a reuse revokes the session)
    this.emailCodes = new Map();
    this.resetCodes = new Map();
    this.oauthCodes = new Map();
    this.handoffCodes = new Map();

    this.friendships = new Map(); // pair key -> since (ms)
    this.friendRequests = [];
    this.messages = [];
    this.comments = [];

    this.news = [];
    this.events = [];
    this.streams = { enabled: false, streams: [] };
    this.crashReports = [];

    this.games = new Map();
    this.builds = [];
    this.blobs = new Map();
    this.library = new Map();
    this.playtime = new Map();
    this.testers = new Map(); // slug -> Set(user id)
    this.achievementDefs = new Map(); // slug -> [{key, title, description, points}]
    this.unlocked = []; // {user_id, game, key, unlocked_at}

    this.itemDefs = new Map();
    this.items = new Map();
    this.wallets = new Map();
    this.walletEntries = [];
    this.listings = new Map();
    this.orders = new Map();
    this.deals = [];
    this.priceBase = new Map(); // def id -> [{day, median, volume}] seeded history
    this.trades = new Map();

    this.sdk = { enabled: true, current: null };
    this.linkTtlSeconds = 3600;
  }

  nextId(prefix) {
    const n = (this.counters.get(prefix) ?? 0) + 1;
    this.counters.set(prefix, n);
    return `${prefix}${n}`;
  }

  iso(ms = this.now()) {
    return new Date(ms).toISOString();
  }

  media(path) {
    return `${this.origin}/media/${path}`;
  }

  userByName(name) {
    const lower = String(name).toLowerCase();
    for (const u of this.users.values()) if (u.username.toLowerCase() === lower) return u;
    return null;
  }

  userByEmail(email) {
    const lower = String(email).trim().toLowerCase();
    for (const u of this.users.values()) if (u.email.toLowerCase() === lower) return u;
    return null;
  }

  userByLogin(login) {
    const lower = String(login).trim().toLowerCase();
    for (const u of this.users.values()) {
      if (u.username.toLowerCase() === lower || u.email.toLowerCase() === lower) return u;
    }
    return null;
  }

  summary(user) {
    return { id: user.id, username: user.username, display_name: user.display_name, avatar_url: user.avatar_url };
  }

  // Friends -----------------------------------------------------------------
  pairKey(a, b) {
    return a < b ? `${a}|${b}` : `${b}|${a}`;
  }

  areFriends(a, b) {
    return this.friendships.has(this.pairKey(a, b));
  }

  friendIds(userId) {
    const out = [];
    for (const key of this.friendships.keys()) {
      const [a, b] = key.split('|');
      if (a === userId) out.push(b);
      else if (b === userId) out.push(a);
    }
    return out;
  }

  // Wallet ------------------------------------------------------------------
  wallet(userId) {
    let w = this.wallets.get(userId);
    if (!w) {
      w = { balance: 0, held: 0 };
      this.wallets.set(userId, w);
    }
    return w;
  }

  // Moves money and writes the history line in one step; `amount` may be negative.
  // `at` (ms) lets seed data date its lines in the past.
  walletMove(userId, kind, amount, note = null, at = this.now()) {
    const w = this.wallet(userId);
    w.balance += amount;
    const entry = {
      id: this.nextId('wtx'),
      user_id: userId,
      kind,
      note,
      amount,
      balance_after: w.balance,
      created_at: this.iso(at),
    };
    this.walletEntries.push(entry);
    return entry;
  }
}
