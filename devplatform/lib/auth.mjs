// Sign-in: passwords, sessions with rotating refresh tokens, bearer access tokens,
// e-mail verification and password reset (codes go to the console in place of mail),
// the browser flow with PKCE behind a local stand-in provider page, and hand-off codes.
import crypto from 'node:crypto';
import { HttpError, badRequest, conflict, readBody } from './http.mjs';

export const PROVIDERS = ['google', 'discord'];
const USERNAME_RE = /^[A-Za-z0-9_]{3,24}$/;
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const CODE_TTL_MS = 30 * 60 * 1000;
const OAUTH_CODE_TTL_MS = 5 * 60 * 1000;

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('base64url');
const randomToken = (bytes = 32) => crypto.randomBytes(bytes).toString('base64url');
const sixDigits = () => String(crypto.randomInt(0, 1_000_000)).padStart(6, '0');

export function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  const hash = crypto.scryptSync(password, salt, 32, { N: 4096 });
  return `${salt.toString('base64url')}:${hash.toString('base64url')}`;
}

export function verifyPassword(password, stored) {
  if (!stored) return false;
  const [salt, hash] = stored.split(':');
  const actual = crypto.scryptSync(String(password), Buffer.from(salt, 'base64url'), 32, { N: 4096 });
  return crypto.timingSafeEqual(actual, Buffer.from(hash, 'base64url'));
}

const unauthorized = (code, message) => new HttpError(401, code, message);

// The player's own account record.
export function userView(user) {
  return {
    id: user.id,
    username: user.username,
    display_name: user.display_name,
    avatar_url: user.avatar_url,
    email: user.email,
    email_verified: user.email_verified,
    has_password: Boolean(user.password_hash),
    role: user.role,
    created_at: user.created_at,
    bio: user.bio,
    real_name: user.real_name,
    country: user.country,
    showcase: user.showcase,
    profile_background_id: user.profile_background_id,
    privacy_profile: user.privacy_profile,
    privacy_games: user.privacy_games,
    privacy_inventory: user.privacy_inventory,
    comments_policy: user.comments_policy,
  };
}

export class Auth {
  constructor(ctx) {
    this.ctx = ctx;
    this.store = ctx.store;
    this.accessTtlMs = (ctx.options.accessTtlSeconds ?? 900) * 1000;
  }

  // Codes stand in for e-mail: they go to the console, never into an HTTP answer.
  mail(user, what, code) {
    this.ctx.log(`[mail] ${what} for ${user.email}: ${code}`);
  }

  sendVerificationCode(user) {
    const code = sixDigits();
    this.store.emailCodes.set(user.id, { code, expires: this.store.now() + CODE_TTL_MS });
    this.mail(user, 'e-mail verification code', code);
    return code;
  }

  createUser({ email, username, password = null, display_name, email_verified = false, role = 'player' }) {
    const s = this.store;
    const id = s.nextId('u');
    const user = {
      id,
      username,
      display_name: display_name ?? username,
      avatar_url: s.media(`avatar/${id}.svg`),
      email,
      email_verified,
      password_hash: password ? hashPassword(password) : null,
      role,
      created_at: s.iso(),
      bio: '',
      real_name: '',
      country: '',
      showcase: null,
      profile_background_id: null,
      privacy_profile: 'public',
      privacy_games: 'public',
      privacy_inventory: 'public',
      comments_policy: 'everyone',
      xp: 0,
      badges: [],
      presence: null,
      last_seen_at: null,
      bot: false,
    };
    s.users.set(id, user);
    s.library.set(id, new Set());
    s.wallet(id);
    return user;
  }

  // A new session with a fresh token pair: the TokenSet answer.
  issue(user, { client = 'launcher', device_id = null, ip = null } = {}) {
    const s = this.store;
    const now = s.now();
    const session = {
      id: s.nextId('ses'),
      user_id: user.id,
      client: String(client || 'launcher'),
      device_id,
      ip,
      created_at: now,
      last_used_at: now,
      revoked: false,
    };
    s.sessions.set(session.id, session);
    return this.tokensFor(session, user);
  }

  tokensFor(session, user) {
    const s = this.store;
    const access = randomToken();
    const refresh = randomToken(48);
    for (const [hash, rec] of s.accessTokens) if (rec.expires_at < s.now() - 86_400_000) s.accessTokens.delete(hash);
    s.accessTokens.set(sha256(access), {
      session_id: session.id,
      user_id: user.id,
      expires_at: s.now() + this.accessTtlMs,
    });
    s.refreshTokens.set(sha256(refresh), session.id);
    session.refresh_hash = sha256(refresh);
    return { access_token: access, refresh_token: refresh, user: userView(user) };
  }

  revokeSession(session) {
    session.revoked = true;
    const s = this.store;
    for (const [hash, id] of s.refreshTokens) if (id === session.id) s.refreshTokens.delete(hash);
    // Access tokens stay on record until they expire, so their holders learn "session_revoked".
    this.ctx.hub?.closeSession(session.id);
  }

  revokeAll(userId, exceptSessionId = null) {
    for (const session of this.store.sessions.values()) {
      if (session.user_id === userId && !session.revoked && session.id !== exceptSessionId) this.revokeSession(session);
    }
  }

  // Rotation: the presented token is retired and a new pair is issued. A retired token
  // presented again means it leaked: the whole session is revoked.
  refresh(refreshToken) {
    const s = this.store;
    const hash = sha256(String(refreshToken ?? ''));
    const sessionId = s.refreshTokens.get(hash);
    if (!sessionId) {
      const reused = s.retiredRefresh.get(hash);
      if (reused && s.sessions.get(reused) && !s.sessions.get(reused).revoked)
        this.revokeSession(s.sessions.get(reused));
      throw unauthorized('invalid_token', 'Сессия недействительна, войдите снова');
    }
    const session = s.sessions.get(sessionId);
    const user = s.users.get(session.user_id);
    s.refreshTokens.delete(hash);
    s.retiredRefresh.set(hash, sessionId);
    for (const [h, rec] of s.accessTokens) if (rec.session_id === sessionId) s.accessTokens.delete(h);
    session.last_used_at = s.now();
    return this.tokensFor(session, user);
  }

  // Bearer check for a raw token text (HTTP header or WebSocket auth frame).
  check(token) {
    const s = this.store;
    if (!token) throw unauthorized('unauthorized', 'Требуется вход');
    const rec = s.accessTokens.get(sha256(token));
    if (!rec) {
      throw unauthorized('invalid_token', 'Недействительный токен');
    }
    const session = s.sessions.get(rec.session_id);
    if (!session || session.revoked) throw unauthorized('session_revoked', 'Сеанс завершён');
    if (s.now() >= rec.expires_at) throw unauthorized('token_expired', 'Срок действия токена истёк');
    session.last_used_at = s.now();
    return { user: s.users.get(rec.user_id), session };
  }

  fromRequest(req) {
    const header = req.headers.authorization ?? '';
    const m = /^Bearer\s+(\S+)$/i.exec(header);
    return this.check(m ? m[1] : null);
  }

  optional(req) {
    if (!req.headers.authorization) return null;
    try {
      return this.fromRequest(req);
    } catch {
      return null;
    }
  }

  // Test hook: every access token of the user expires now.
  expireAccess(userId) {
    for (const rec of this.store.accessTokens.values()) if (rec.user_id === userId) rec.expires_at = 0;
  }

  createHandoffCode(userId) {
    const code = randomToken(24);
    this.store.handoffCodes.set(sha256(code), { user_id: userId, expires: this.store.now() + OAUTH_CODE_TTL_MS });
    return code;
  }
}

const ipOf = (req) => req.socket.remoteAddress ?? null;

const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function page(res, title, inner) {
  const html = `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>body{font-family:sans-serif;background:#16131a;color:#eee;max-width:520px;margin:40px auto;padding:0 16px}
.card{background:#221d27;border:1px solid #3a3341;border-radius:14px;padding:20px}label{display:block;margin:8px 0}
button,a.btn{display:inline-block;margin:12px 8px 0 0;padding:10px 16px;border-radius:10px;border:0;background:#7457ff;color:#fff;text-decoration:none;font-size:15px}
button.alt{background:#3a3341}input[type=email]{padding:6px;width:70%}small{color:#999}</style></head>
<body><div class="card">${inner}</div></body></html>`;
  const body = Buffer.from(html, 'utf8');
  res.writeHead(200, {
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
    'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
    'Referrer-Policy': 'no-referrer',
  });
  res.end(body);
}

function returnPage(res, link) {
  page(
    res,
    'Возврат в лаунчер',
    `<h2>Возврат в лаунчер</h2>
<p>Нажмите кнопку, чтобы вернуться в Pelmoran.</p><a class="btn" href="${escapeHtml(link)}">Открыть Pelmoran</a>`,
  );
}

export function registerAuth(router, ctx) {
  const { store } = ctx;
  const auth = ctx.auth;

  const str = (v) => (typeof v === 'string' ? v : '');

  router.post('/v1/auth/login', async ({ body, req }) => {
    const user = store.userByLogin(str(body.login));
    if (!user || !verifyPassword(str(body.password), user.password_hash)) {
      throw unauthorized('invalid_credentials', 'Неверная почта, имя пользователя или пароль');
    }
    return auth.issue(user, { client: body.client, device_id: body.device_id ?? null, ip: ipOf(req) });
  });

  router.post('/v1/auth/register', async ({ body, req }) => {
    const email = str(body.email).trim();
    const username = str(body.username).trim();
    const password = str(body.password);
    if (!EMAIL_RE.test(email)) throw badRequest('Укажите правильную почту', 'invalid_email');
    if (!USERNAME_RE.test(username))
      throw badRequest('Имя пользователя: латиница, цифры и _, от 3 до 24 символов', 'invalid_username');
    if (password.length < 8) throw badRequest('Пароль должен быть не короче 8 символов', 'weak_password');
    if (store.userByLogin(email)) throw conflict('Эта почта уже занята', 'email_taken');
    if (store.userByName(username)) throw conflict('Это имя пользователя уже занято', 'username_taken');
    const user = auth.createUser({ email, username, password });
    store.walletMove(user.id, 'admin', 50000, 'Подарок новому игроку');
    auth.sendVerificationCode(user);
    return auth.issue(user, { client: body.client, device_id: body.device_id ?? null, ip: ipOf(req) });
  });

  router.post('/v1/auth/refresh', async ({ body }) => auth.refresh(body.refresh_token));

  router.post('/v1/auth/logout', async ({ body }) => {
    const sessionId = store.refreshTokens.get(sha256(str(body.refresh_token)));
    const session = sessionId && store.sessions.get(sessionId);
    if (session) auth.revokeSession(session);
  });

  router.post('/v1/auth/verify-email', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    if (user.email_verified) return;
    const rec = store.emailCodes.get(user.id);
    if (!rec || rec.expires < store.now() || rec.code !== str(body.code)) {
      throw badRequest('Неверный или устаревший код', 'invalid_code');
    }
    store.emailCodes.delete(user.id);
    user.email_verified = true;
  });

  router.post('/v1/auth/resend-verification', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    if (user.email_verified) throw badRequest('Почта уже подтверждена', 'already_verified');
    auth.sendVerificationCode(user);
  });

  // Same answer whether or not the account exists.
  router.post('/v1/auth/password/forgot', async ({ body }) => {
    const user = store.userByEmail(str(body.email));
    if (!user) return;
    const code = sixDigits();
    store.resetCodes.set(user.id, { code, expires: store.now() + CODE_TTL_MS });
    auth.mail(user, 'password reset code', code);
  });

  router.post('/v1/auth/password/reset', async ({ body }) => {
    const user = store.userByEmail(str(body.email));
    const rec = user && store.resetCodes.get(user.id);
    if (!rec || rec.expires < store.now() || rec.code !== str(body.code)) {
      throw badRequest('Неверный или устаревший код', 'invalid_code');
    }
    if (str(body.password).length < 8) throw badRequest('Пароль должен быть не короче 8 символов', 'weak_password');
    store.resetCodes.delete(user.id);
    user.password_hash = hashPassword(body.password);
    auth.revokeAll(user.id);
  });

  router.get('/v1/auth/providers', async () => ({ providers: PROVIDERS }));

  // The stand-in provider: a local page where the player picks the provider account.
  router.get('/v1/auth/oauth/:provider/start', async ({ params, query, res }) => {
    if (!PROVIDERS.includes(params.provider)) throw badRequest('Неизвестный провайдер', 'unknown_provider');
    const challenge = query.get('code_challenge') ?? '';
    if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) throw badRequest('Нужен code_challenge (S256)', 'invalid_request');
    const client = query.get('client') ?? 'launcher';
    const accounts = [...store.users.values()]
      .filter((u) => !u.bot)
      .map(
        (u, i) =>
          `<label><input type="radio" name="email" value="${escapeHtml(u.email)}"${i === 0 ? ' checked' : ''}> ${escapeHtml(u.display_name)} <small>${escapeHtml(u.email)}</small></label>`,
      )
      .join('');
    page(
      res,
      `Вход через ${params.provider}`,
      `<h2>Вход через ${escapeHtml(params.provider)} (локальная замена провайдера)</h2>
<form method="post" action="/v1/auth/oauth/${escapeHtml(params.provider)}/authorize">
<input type="hidden" name="code_challenge" value="${escapeHtml(challenge)}">
<input type="hidden" name="client" value="${escapeHtml(client)}">
${accounts}
<label><input type="radio" name="email" value="__new"> Новый аккаунт: <input type="email" name="new_email" placeholder="name@example.com"></label>
<button name="action" value="allow">Разрешить</button>
<button class="alt" name="action" value="no_email">Не передавать почту</button>
<button class="alt" name="action" value="deny">Отказать</button>
</form>`,
    );
    return ctx.HANDLED;
  });

  router.post('/v1/auth/oauth/:provider/authorize', async ({ params, req, res }) => {
    if (!PROVIDERS.includes(params.provider)) throw badRequest('Неизвестный провайдер', 'unknown_provider');
    const form = new URLSearchParams((await readBody(req, 64 * 1024)).toString('utf8'));
    const action = form.get('action');
    if (action === 'deny') return (returnPage(res, 'pelmoran://auth/callback?error=access_denied'), ctx.HANDLED);
    let email = form.get('email') === '__new' ? (form.get('new_email') ?? '').trim() : (form.get('email') ?? '');
    if (action === 'no_email' || !email)
      return (returnPage(res, 'pelmoran://auth/callback?error=email_required'), ctx.HANDLED);
    if (!EMAIL_RE.test(email)) throw badRequest('Неверная почта', 'invalid_email');
    const challenge = form.get('code_challenge') ?? '';
    if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) throw badRequest('Нужен code_challenge (S256)', 'invalid_request');
    let user = store.userByLogin(email);
    if (!user) {
      let base = email
        .split('@')[0]
        .replace(/[^A-Za-z0-9_]/g, '_')
        .slice(0, 20);
      if (base.length < 3) base = `player_${base}`;
      let username = base;
      for (let i = 2; store.userByName(username); i++) username = `${base}${i}`;
      user = auth.createUser({ email, username, email_verified: true });
      store.walletMove(user.id, 'admin', 50000, 'Подарок новому игроку');
    }
    const code = randomToken(24);
    store.oauthCodes.set(sha256(code), {
      user_id: user.id,
      challenge,
      provider: params.provider,
      expires: store.now() + OAUTH_CODE_TTL_MS,
    });
    returnPage(res, `pelmoran://auth/callback?code=${encodeURIComponent(code)}`);
    return ctx.HANDLED;
  });

  router.post('/v1/auth/oauth/exchange', async ({ body, req }) => {
    const hash = sha256(str(body.code));
    const rec = store.oauthCodes.get(hash);
    store.oauthCodes.delete(hash); // one use, whatever the outcome
    const invalid = () => badRequest('Код входа недействителен или устарел — попробуйте ещё раз', 'invalid_grant');
    if (!rec || rec.expires < store.now()) throw invalid();
    if (sha256(str(body.code_verifier)) !== rec.challenge) throw invalid();
    const user = store.users.get(rec.user_id);
    return auth.issue(user, { client: body.client, device_id: body.device_id ?? null, ip: ipOf(req) });
  });

  router.post('/v1/auth/handoff/redeem', async ({ body, req }) => {
    const hash = sha256(str(body.code));
    const rec = store.handoffCodes.get(hash);
    store.handoffCodes.delete(hash);
    if (!rec || rec.expires < store.now()) throw badRequest('Код передачи входа недействителен', 'invalid_grant');
    return auth.issue(store.users.get(rec.user_id), {
      client: body.client,
      device_id: body.device_id ?? null,
      ip: ipOf(req),
    });
  });
}
