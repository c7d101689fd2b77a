// Players: profiles, comments, search, friends, messages and presence.
import { badRequest, conflict, forbidden, notFound } from './http.mjs';
import { itemView } from './economy.mjs';

const XP_PER_LEVEL = 1000;

export function presenceOf(ctx, user) {
  if (user.presence_override !== undefined) return user.presence_override;
  if (user.bot) return user.presence ?? null;
  if (!ctx.hub?.isOnline(user.id)) return null;
  return user.playing
    ? { status: 'in_game', game: user.playing.slug, game_title: user.playing.title, details: null }
    : { status: 'online', game: null, game_title: null, details: null };
}

// Tells the player's friends about a presence change.
export function announcePresence(ctx, userId) {
  const user = ctx.store.users.get(userId);
  if (!user) return;
  const presence = presenceOf(ctx, user);
  for (const friend of ctx.store.friendIds(userId))
    ctx.hub.send(friend, { type: 'presence', user_id: userId, presence });
}

function canSee(store, policy, viewer, owner) {
  if (viewer && viewer.id === owner.id) return true;
  if (policy === 'public') return true;
  if (policy === 'friends') return Boolean(viewer) && store.areFriends(viewer.id, owner.id);
  return false;
}

function canComment(store, viewer, owner) {
  if (!viewer) return false;
  if (viewer.id === owner.id) return true;
  if (owner.comments_policy === 'everyone') return true;
  if (owner.comments_policy === 'friends') return store.areFriends(viewer.id, owner.id);
  return false;
}

function gameAchievements(store, userId, slug) {
  const defs = store.achievementDefs.get(slug) ?? [];
  const unlocked = store.unlocked.filter((u) => u.user_id === userId && u.game === slug).length;
  return { unlocked, total: defs.length };
}

export function unlockedView(store, u) {
  const def = (store.achievementDefs.get(u.game) ?? []).find((d) => d.key === u.key);
  const game = store.games.get(u.game);
  return {
    game: u.game,
    key: u.key,
    title: def?.title ?? u.key,
    description: def?.description ?? '',
    icon_url: store.media(`icon/ach-${u.game}-${u.key}.svg`),
    game_title: game?.title ?? u.game,
    unlocked_at: u.unlocked_at,
  };
}

export function registerSocial(router, ctx) {
  const { store, auth, hub } = ctx;
  const userOr404 = (name) => {
    const user = store.userByName(name);
    if (!user) throw notFound('Игрок не найден', 'user_not_found');
    return user;
  };
  const byId = (id) => {
    const user = store.users.get(id);
    if (!user) throw notFound('Игрок не найден', 'user_not_found');
    return user;
  };
  const friendView = (u) => ({ ...store.summary(u), presence: presenceOf(ctx, u), last_seen_at: u.last_seen_at });
  const text = (value, max, what) => {
    const t = typeof value === 'string' ? value.trim() : '';
    if (!t) throw badRequest(`${what}: пустой текст`, 'empty_body');
    if ([...t].length > max) throw badRequest(`${what}: не длиннее ${max} символов`, 'too_long');
    return t;
  };

  // Profiles ----------------------------------------------------------------
  router.get('/v1/users/search', async ({ req, query }) => {
    auth.fromRequest(req);
    const q = (query.get('q') ?? '').trim().toLowerCase();
    if (!q) return [];
    return [...store.users.values()]
      .filter((u) => u.username.toLowerCase().includes(q) || u.display_name.toLowerCase().includes(q))
      .slice(0, 20)
      .map((u) => store.summary(u));
  });

  router.get('/v1/users/:name', async ({ req, params }) => {
    const viewer = auth.fromRequest(req).user;
    const owner = userOr404(params.name);
    const self = viewer.id === owner.id;
    const visible = canSee(store, owner.privacy_profile, viewer, owner);
    const gamesVisible = canSee(store, owner.privacy_games, viewer, owner);
    const invVisible = canSee(store, owner.privacy_inventory, viewer, owner);
    const level = Math.floor(owner.xp / XP_PER_LEVEL) + 1;
    const lib = [...(store.library.get(owner.id) ?? [])].map((slug) => store.games.get(slug)).filter(Boolean);
    const play = (slug) =>
      store.playtime.get(`${owner.id}|${slug}`) ?? { minutes: 0, recent_minutes: 0, last_played: null };
    const achievements = store.unlocked
      .filter((u) => u.user_id === owner.id)
      .sort((a, b) => b.unlocked_at.localeCompare(a.unlocked_at))
      .map((u) => unlockedView(store, u));
    const items = [...store.items.values()].filter((i) => i.owner_id === owner.id);
    const friends = store.friendIds(owner.id).map((id) => store.users.get(id));
    const showcase =
      owner.showcase && visible
        ? {
            favorite_game:
              owner.showcase.favorite_game && store.games.has(owner.showcase.favorite_game)
                ? (() => {
                    const g = store.games.get(owner.showcase.favorite_game);
                    return {
                      slug: g.slug,
                      title: g.title,
                      cover_url: g.cover_url,
                      hero_url: g.hero_url,
                      minutes: play(g.slug).minutes,
                      achievements: gameAchievements(store, owner.id, g.slug),
                    };
                  })()
                : null,
            items: invVisible
              ? owner.showcase.items
                  .map((id) => store.items.get(id))
                  .filter((i) => i?.owner_id === owner.id)
                  .map((i) => itemView(store, i))
              : [],
            achievements: achievements.slice(0, 4),
          }
        : null;
    const bgItem = owner.profile_background_id ? store.items.get(owner.profile_background_id) : null;
    const bgDef = bgItem ? store.itemDefs.get(bgItem.def_id) : null;
    const profile = {
      id: owner.id,
      username: owner.username,
      display_name: owner.display_name,
      avatar_url: owner.avatar_url,
      real_name: visible ? owner.real_name : '',
      country: visible ? owner.country : '',
      bio: visible ? owner.bio : '',
      created_at: owner.created_at,
      last_seen_at: visible ? owner.last_seen_at : null,
      level,
      xp: owner.xp,
      xp_level_start: (level - 1) * XP_PER_LEVEL,
      xp_next_level: level * XP_PER_LEVEL,
      relationship: {
        is_self: self,
        is_friend: store.areFriends(viewer.id, owner.id),
        request_received: store.friendRequests.some((r) => r.from === owner.id && r.to === viewer.id),
        request_sent: store.friendRequests.some((r) => r.from === viewer.id && r.to === owner.id),
      },
      private: !visible,
      privacy: { profile: owner.privacy_profile },
      games_private: !gamesVisible,
      inventory_private: !invVisible,
      can_comment: canComment(store, viewer, owner),
      background: bgDef ? { image_url: bgDef.image_url ?? bgDef.icon_url } : null,
      showcase,
      recent_games:
        visible && gamesVisible
          ? lib
              .filter((g) => play(g.slug).last_played)
              .map((g) => ({
                slug: g.slug,
                title: g.title,
                cover_url: g.cover_url,
                hero_url: g.hero_url,
                ...play(g.slug),
                achievements: gameAchievements(store, owner.id, g.slug),
              }))
          : [],
      achievements: visible ? achievements : [],
      badges: visible ? owner.badges : [],
      counts: { games: lib.length, achievements: achievements.length, items: items.length, friends: friends.length },
      games:
        visible && gamesVisible
          ? lib.map((g) => ({
              slug: g.slug,
              title: g.title,
              icon_url: g.icon_url,
              cover_url: g.cover_url,
              minutes: play(g.slug).minutes,
            }))
          : [],
      friends: visible ? friends.map((f) => store.summary(f)) : [],
    };
    if (visible) profile.presence = presenceOf(ctx, owner);
    return profile;
  });

  router.get('/v1/users/:name/inventory', async ({ req, params, query }) => {
    const viewer = auth.fromRequest(req).user;
    const owner = userOr404(params.name);
    if (
      !canSee(store, owner.privacy_inventory, viewer, owner) ||
      !canSee(store, owner.privacy_profile, viewer, owner)
    ) {
      throw forbidden('Инвентарь скрыт', 'inventory_private');
    }
    const game = query.get('game');
    return [...store.items.values()]
      .filter((i) => i.owner_id === owner.id && (!game || store.itemDefs.get(i.def_id)?.game === game))
      .map((i) => itemView(store, i));
  });

  router.get('/v1/users/:name/comments', async ({ req, params, query }) => {
    const viewer = auth.fromRequest(req).user;
    const owner = userOr404(params.name);
    if (!canSee(store, owner.privacy_profile, viewer, owner)) return [];
    let list = store.comments.filter((c) => c.wall_id === owner.id).sort((a, b) => b.seq - a.seq);
    const before = query.get('before');
    if (before) {
      const at = list.findIndex((c) => c.id === before);
      if (at >= 0) list = list.slice(at + 1);
    }
    return list.slice(0, 50).map((c) => ({
      id: c.id,
      author: store.summary(store.users.get(c.author_id)),
      body: c.body,
      created_at: c.created_at,
      can_delete: c.author_id === viewer.id || owner.id === viewer.id,
    }));
  });

  router.post('/v1/users/:name/comments', async ({ req, params, body }) => {
    const viewer = auth.fromRequest(req).user;
    const owner = userOr404(params.name);
    if (!canComment(store, viewer, owner)) throw forbidden('Комментарии закрыты', 'comments_closed');
    const comment = {
      id: store.nextId('c'),
      seq: store.comments.length + 1,
      wall_id: owner.id,
      author_id: viewer.id,
      body: text(body.body, 1000, 'Комментарий'),
      created_at: store.iso(),
    };
    store.comments.push(comment);
    if (owner.id !== viewer.id) {
      hub.send(owner.id, {
        type: 'notify',
        kind: 'comment',
        title: 'Новый комментарий',
        body: `${viewer.display_name}: ${comment.body.slice(0, 120)}`,
      });
      hub.invalidate(owner.id, [['profile-comments', owner.username.toLowerCase()]]);
    }
    return { id: comment.id };
  });

  router.del('/v1/users/:name/comments/:id', async ({ req, params }) => {
    const viewer = auth.fromRequest(req).user;
    const owner = userOr404(params.name);
    const at = store.comments.findIndex((c) => c.id === params.id && c.wall_id === owner.id);
    if (at < 0) throw notFound('Комментарий не найден');
    const c = store.comments[at];
    if (c.author_id !== viewer.id && owner.id !== viewer.id) throw forbidden('Нельзя удалить чужой комментарий');
    store.comments.splice(at, 1);
  });

  // Friends -----------------------------------------------------------------
  router.get('/v1/friends', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    return store.friendIds(user.id).map((id) => friendView(store.users.get(id)));
  });

  router.get('/v1/friends/requests', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    const view = (r, otherId) => ({ ...store.summary(store.users.get(otherId)), created_at: r.created_at });
    return {
      incoming: store.friendRequests.filter((r) => r.to === user.id).map((r) => view(r, r.from)),
      outgoing: store.friendRequests.filter((r) => r.from === user.id).map((r) => view(r, r.to)),
    };
  });

  const befriend = (a, b) => {
    store.friendRequests = store.friendRequests.filter(
      (r) => !((r.from === a && r.to === b) || (r.from === b && r.to === a)),
    );
    store.friendships.set(store.pairKey(a, b), store.now());
  };

  router.post('/v1/friends/requests', async ({ req, body }) => {
    const { user } = auth.fromRequest(req);
    const other = userOr404(String(body.username ?? ''));
    if (other.id === user.id) throw badRequest('Нельзя добавить себя в друзья', 'self');
    if (store.areFriends(user.id, other.id)) throw conflict('Вы уже друзья', 'already_friends');
    if (store.friendRequests.some((r) => r.from === other.id && r.to === user.id)) {
      befriend(user.id, other.id);
      hub.send(other.id, { type: 'friend_accepted', user: store.summary(user) });
      return { status: 'accepted' };
    }
    if (!store.friendRequests.some((r) => r.from === user.id && r.to === other.id)) {
      store.friendRequests.push({ from: user.id, to: other.id, created_at: store.iso() });
      hub.send(other.id, { type: 'friend_request', from: store.summary(user) });
    }
    return { status: 'pending' };
  });

  router.post('/v1/friends/requests/:id/accept', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    if (!store.friendRequests.some((r) => r.from === params.id && r.to === user.id))
      throw notFound('Заявка не найдена', 'request_not_found');
    befriend(user.id, params.id);
    hub.send(params.id, { type: 'friend_accepted', user: store.summary(user) });
  });

  router.post('/v1/friends/requests/:id/decline', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    const before = store.friendRequests.length;
    store.friendRequests = store.friendRequests.filter(
      (r) => !((r.from === params.id && r.to === user.id) || (r.from === user.id && r.to === params.id)),
    );
    if (store.friendRequests.length === before) throw notFound('Заявка не найдена', 'request_not_found');
    hub.invalidate(params.id, [['friend-requests']]);
  });

  router.del('/v1/friends/:id', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    if (!store.friendships.delete(store.pairKey(user.id, params.id)))
      throw notFound('Игрок не у вас в друзьях', 'not_friends');
    hub.send(params.id, { type: 'friend_removed' });
  });

  // Messages ----------------------------------------------------------------
  const thread = (a, b) =>
    store.messages.filter(
      (m) => (m.sender_id === a && m.recipient_id === b) || (m.sender_id === b && m.recipient_id === a),
    );

  router.get('/v1/messages/conversations', async ({ req }) => {
    const { user } = auth.fromRequest(req);
    const byOther = new Map();
    for (const m of store.messages) {
      if (m.sender_id !== user.id && m.recipient_id !== user.id) continue;
      const other = m.sender_id === user.id ? m.recipient_id : m.sender_id;
      const c = byOther.get(other) ?? { unread: 0, last: null };
      if (m.recipient_id === user.id && !m.read_at) c.unread += 1;
      c.last = m;
      byOther.set(other, c);
    }
    return [...byOther.entries()]
      .sort((a, b) => b[1].last.seq - a[1].last.seq)
      .map(([other, c]) => ({
        user: friendView(store.users.get(other)),
        unread: c.unread,
        last_message: messageView(c.last),
      }));
  });

  router.get('/v1/messages/:id', async ({ req, params, query }) => {
    const { user } = auth.fromRequest(req);
    byId(params.id);
    let list = thread(user.id, params.id);
    const before = query.get('before');
    if (before) {
      const at = list.findIndex((m) => m.id === before);
      if (at >= 0) list = list.slice(0, at);
    }
    return list.slice(-50).map(messageView);
  });

  const deliver = (sender, recipient, bodyText) => {
    const m = {
      id: store.nextId('m'),
      seq: store.messages.length + 1,
      sender_id: sender.id,
      recipient_id: recipient.id,
      body: bodyText,
      created_at: store.iso(),
      read_at: null,
    };
    store.messages.push(m);
    hub.send(recipient.id, { type: 'message', message: messageView(m), from: store.summary(sender) });
    hub.send(sender.id, { type: 'message', message: messageView(m) });
    return m;
  };

  router.post('/v1/messages/:id', async ({ req, params, body }) => {
    const { user } = auth.fromRequest(req);
    const other = byId(params.id);
    if (other.id === user.id) throw badRequest('Нельзя написать самому себе', 'self');
    const m = deliver(user, other, text(body.body, 4000, 'Сообщение'));
    if (other.bot && other.auto_reply) {
      const t = setTimeout(() => deliver(other, user, other.auto_reply), 1500);
      t.unref();
    }
    return messageView(m);
  });

  router.post('/v1/messages/:id/read', async ({ req, params }) => {
    const { user } = auth.fromRequest(req);
    byId(params.id);
    let changed = false;
    for (const m of store.messages) {
      if (m.sender_id === params.id && m.recipient_id === user.id && !m.read_at) {
        m.read_at = store.iso();
        changed = true;
      }
    }
    if (changed) hub.send(params.id, { type: 'messages_read', by: user.id });
  });
}

export function messageView(m) {
  return {
    id: m.id,
    sender_id: m.sender_id,
    recipient_id: m.recipient_id,
    body: m.body,
    created_at: m.created_at,
    read_at: m.read_at,
  };
}
