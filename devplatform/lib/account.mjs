// The signed-in player's own account: record, profile edits, avatar, password, sessions.
import { badRequest, forbidden, HttpError, parseMultipart, readBody } from './http.mjs';
import { hashPassword, userView, verifyPassword } from './auth.mjs';

const PRIVACY = ['public', 'friends', 'private'];
const COMMENTS = ['everyone', 'friends', 'nobody'];
const IMAGE_TYPES = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' };

export const IMAGE_BYTES = 2 * 1024 * 1024;

export function registerAccount(router, ctx) {
  const { store, auth } = ctx;
  store.uploads ??= new Map();

  router.get('/v1/users/me', async ({ req }) => userView(auth.fromRequest(req).user));

  router.patch('/v1/users/me', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    const text = (name, max) => {
      if (!(name in body)) return;
      if (typeof body[name] !== 'string') throw badRequest(`Поле ${name} должно быть строкой`, 'invalid_field');
      const value = body[name].trim();
      if ([...value].length > max) throw badRequest(`Поле ${name}: не длиннее ${max} символов`, 'invalid_field');
      return value;
    };
    const display = text('display_name', 40);
    if (display !== undefined && display.length === 0) throw badRequest('Имя не может быть пустым', 'invalid_field');
    const changes = { display_name: display, bio: text('bio', 500), real_name: text('real_name', 60) };
    if ('country' in body) {
      if (typeof body.country !== 'string' || !/^([A-Z]{2})?$/.test(body.country))
        throw badRequest('Код страны: две заглавные буквы', 'invalid_field');
      changes.country = body.country;
    }
    for (const key of ['privacy_profile', 'privacy_games', 'privacy_inventory']) {
      if (key in body) {
        if (!PRIVACY.includes(body[key])) throw badRequest(`Недопустимое значение ${key}`, 'invalid_field');
        changes[key] = body[key];
      }
    }
    if ('comments_policy' in body) {
      if (!COMMENTS.includes(body.comments_policy))
        throw badRequest('Недопустимое значение comments_policy', 'invalid_field');
      changes.comments_policy = body.comments_policy;
    }
    if ('showcase' in body) {
      const sc = body.showcase;
      if (sc === null) changes.showcase = null;
      else {
        if (typeof sc !== 'object' || Array.isArray(sc))
          throw badRequest('showcase должен быть объектом', 'invalid_field');
        const items = Array.isArray(sc.items) ? sc.items.map(String) : [];
        if (items.length > 6) throw badRequest('В витрине не больше 6 предметов', 'invalid_field');
        for (const id of items) {
          if (store.items.get(id)?.owner_id !== user.id) throw badRequest('Предмет витрины не ваш', 'invalid_field');
        }
        const fav = sc.favorite_game ?? null;
        if (fav !== null && !store.games.has(fav)) throw badRequest('Неизвестная игра', 'invalid_field');
        changes.showcase = {
          favorite_game: fav,
          items,
          achievements: Array.isArray(sc.achievements) ? sc.achievements : [],
        };
      }
    }
    for (const [k, v] of Object.entries(changes)) if (v !== undefined) user[k] = v;
    return userView(user);
  });

  router.post('/v1/users/me/avatar', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    const raw = await readBody(req, IMAGE_BYTES + 64 * 1024);
    const file = parseMultipart(raw, req.headers['content-type']).file;
    if (!file || file.data.length === 0) throw badRequest('Нужен файл в поле file', 'missing_file');
    if (file.data.length > IMAGE_BYTES) throw new HttpError(413, 'too_large', 'Файл слишком большой для сервера.');
    const ext = IMAGE_TYPES[file.type];
    if (!ext) throw badRequest('Поддерживаются PNG, JPEG, WebP и GIF', 'unsupported_type');
    const name = `${user.id}-${store.nextId('img')}.${ext}`;
    store.uploads.set(name, { type: file.type, data: file.data });
    user.avatar_url = store.media(`upload/${name}`);
    return userView(user);
  });

  router.post('/v1/users/me/password', async ({ req, body }) => {
    const { user, session } = auth.fromRequest(req);
    if (user.password_hash && !verifyPassword(String(body.current_password ?? ''), user.password_hash)) {
      throw forbidden('Текущий пароль неверен', 'invalid_password');
    }
    if (typeof body.new_password !== 'string' || body.new_password.length < 8) {
      throw badRequest('Пароль должен быть не короче 8 символов', 'weak_password');
    }
    user.password_hash = hashPassword(body.new_password);
    auth.revokeAll(user.id, session.id);
  });

  router.get('/v1/users/me/sessions', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    return [...store.sessions.values()]
      .filter((s) => s.user_id === user.id && !s.revoked)
      .sort((a, b) => b.last_used_at - a.last_used_at)
      .map((s) => ({
        id: s.id,
        client: s.client,
        ip: s.ip,
        last_used_at: store.iso(s.last_used_at),
        created_at: store.iso(s.created_at),
      }));
  });

  router.del('/v1/users/me/sessions/:id', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const session = store.sessions.get(params.id);
    if (!session || session.user_id !== user.id || session.revoked)
      throw new HttpError(404, 'not_found', 'Сеанс не найден');
    auth.revokeSession(session);
  });

  router.get('/v1/id/me/apps', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    const byClient = new Map();
    for (const s of store.sessions.values()) {
      if (s.user_id !== user.id || s.revoked) continue;
      const c = byClient.get(s.client) ?? { client: s.client, sessions: 0, last_used_at: 0 };
      c.sessions += 1;
      c.last_used_at = Math.max(c.last_used_at, s.last_used_at);
      byClient.set(s.client, c);
    }
    return {
      linked: [
        { app: 'Pelmoran ID', username: user.username, how: 'created', since: user.created_at, source: 'pelmoran' },
      ],
      clients: [...byClient.values()].map((c) => ({ ...c, last_used_at: store.iso(c.last_used_at) })),
      music: { tracks: 0, playlists: 0 },
      pelmoran: null,
    };
  });
}
