// Test and development hooks under /__test/, answered to loopback peers only.
import { badRequest, notFound } from './http.mjs';
import { announcePresence, messageView } from './social.mjs';
import { publishSdk } from './sdk-runtime.mjs';

export function registerTestHooks(router, ctx) {
  const { store, hub, auth, games } = ctx;
  const userOf = (name) => {
    const user = store.userByName(String(name ?? '')) ?? store.users.get(String(name ?? ''));
    if (!user) throw notFound('Игрок не найден', 'user_not_found');
    return user;
  };

  // Any message to one player's sockets, or to every socket without `user`.
  router.post('/__test/ws-push', async ({ body }) => {
    if (!body.message || typeof body.message !== 'object' || typeof body.message.type !== 'string') {
      throw badRequest('Нужен message с type', 'invalid_request');
    }
    if (body.user) hub.send(userOf(body.user).id, body.message);
    else hub.broadcast(body.message);
  });

  router.post('/__test/publish-build', async ({ body }) => {
    const builds = games.publish(
      String(body.slug ?? 'pelmoran-demo'),
      String(body.branch ?? 'stable'),
      body.platform ?? null,
    );
    return { builds: builds.map((b) => ({ id: b.id, version: b.version, platform: b.platform })) };
  });

  router.post('/__test/sdk-release', async ({ body }) => {
    if (body.enabled === false) {
      store.sdk.enabled = false;
      return { enabled: false };
    }
    const rel = publishSdk(ctx, typeof body.version === 'string' ? body.version : null);
    return { enabled: true, version: rel.version };
  });

  router.post('/__test/config', async ({ body }) => {
    if (Number.isSafeInteger(body.link_ttl_seconds)) store.linkTtlSeconds = body.link_ttl_seconds;
    if (typeof body.streams_enabled === 'boolean') store.streams.enabled = body.streams_enabled;
    if (Number.isFinite(body.advance_seconds)) ctx.advanceClock(body.advance_seconds);
    return { link_ttl_seconds: store.linkTtlSeconds, streams_enabled: store.streams.enabled, now: store.iso() };
  });

  router.post('/__test/expire-access', async ({ body }) => {
    auth.expireAccess(userOf(body.user).id);
  });

  router.post('/__test/handoff-code', async ({ body }) => ({ code: auth.createHandoffCode(userOf(body.user).id) }));

  // The latest codes "mailed" to an address (the console shows the same).
  router.get('/__test/mail', async ({ query }) => {
    const user = store.userByEmail(query.get('to') ?? '');
    if (!user) throw notFound('Нет такой почты');
    return {
      verification: store.emailCodes.get(user.id)?.code ?? null,
      password_reset: store.resetCodes.get(user.id)?.code ?? null,
    };
  });

  router.post('/__test/presence', async ({ body }) => {
    const user = userOf(body.user);
    user.presence_override = body.presence ?? null;
    announcePresence(ctx, user.id);
  });

  router.post('/__test/achievement', async ({ body }) => {
    const user = userOf(body.user);
    const def = (store.achievementDefs.get(body.game) ?? []).find((a) => a.key === body.key);
    if (!def) throw notFound('Нет такого достижения');
    if (!store.unlocked.some((x) => x.user_id === user.id && x.game === body.game && x.key === body.key)) {
      store.unlocked.push({ user_id: user.id, game: body.game, key: body.key, unlocked_at: store.iso() });
    }
    hub.send(user.id, { type: 'achievement', title: def.title });
  });

  // A message from one player to another, as if sent from elsewhere.
  router.post('/__test/message', async ({ body }) => {
    const from = userOf(body.from);
    const to = userOf(body.to);
    const m = {
      id: store.nextId('m'),
      seq: store.messages.length + 1,
      sender_id: from.id,
      recipient_id: to.id,
      body: String(body.body ?? ''),
      created_at: store.iso(),
      read_at: null,
    };
    store.messages.push(m);
    hub.send(to.id, { type: 'message', message: messageView(m), from: store.summary(from) });
    return messageView(m);
  });
}
