// The shape of every answer the page reads, one schema per record. An answer is checked against
// its schema before anyone sees it: a platform a version ahead or behind then fails one request
// instead of drawing a screen from members of the wrong type. Objects keep the members the page
// does not read (some travel back to the platform or to the native side unchanged).
import { z } from "zod";

import type * as E from "./economyRecords";
import type * as R from "./records";

const text = z.string();
const count = z.number();
const flag = z.boolean();
// A member that may be null may also be absent; either way the page sees null.
const orNull = <T extends z.ZodType>(schema: T) => schema.nullable().default(null);
const picture = orNull(text);
const list = <T extends z.ZodType>(schema: T) => z.array(schema);

const privacy = z.enum(["public", "friends", "private"]);
const commentsPolicy = z.enum(["everyone", "friends", "nobody"]);

const userShowcase: z.ZodType<R.UserShowcase> = z.looseObject({
  favorite_game: orNull(text),
  items: list(text),
  achievements: list(z.unknown()),
});

export const user: z.ZodType<R.User> = z.looseObject({
  id: text,
  username: text,
  display_name: text,
  avatar_url: picture,
  email: text,
  email_verified: flag,
  has_password: flag,
  role: text,
  created_at: text,
  bio: text,
  real_name: text,
  country: text,
  showcase: userShowcase.nullish(),
  profile_background_id: text.nullish(),
  privacy_profile: privacy,
  privacy_games: privacy,
  privacy_inventory: privacy,
  comments_policy: commentsPolicy,
});

export const tokenSet: z.ZodType<R.TokenSet> = z.looseObject({
  access_token: text,
  refresh_token: text.nullish(),
  user,
});

const userSummaryShape = {
  id: text,
  username: text,
  display_name: text,
  avatar_url: picture,
};
export const userSummary: z.ZodType<R.UserSummary> = z.looseObject(userSummaryShape);

export const presence: z.ZodType<R.Presence> = z.looseObject({
  status: z.enum(["online", "in_game", "away"]),
  game: text.nullish(),
  game_title: text.nullish(),
  details: text.nullish(),
});

export const friend: z.ZodType<R.Friend> = z.looseObject({
  ...userSummaryShape,
  presence: presence.nullish(),
  last_seen_at: text.nullish(),
});

const friendRequest: z.ZodType<R.FriendRequest> = z.looseObject({ ...userSummaryShape, created_at: text });

export const friendRequests: z.ZodType<R.FriendRequests> = z.looseObject({
  incoming: list(friendRequest),
  outgoing: list(friendRequest),
});

export const friendAddResult: z.ZodType<R.FriendAddResult> = z.looseObject({ status: text });

export const session: z.ZodType<R.Session> = z.looseObject({
  id: text,
  client: text,
  ip: text.nullish(),
  last_used_at: text,
  created_at: text,
});

export const linkedApps: z.ZodType<R.LinkedApps> = z.looseObject({
  linked: list(z.looseObject({ app: text, username: text, how: text, since: text, source: text })),
  clients: list(z.looseObject({ client: text, sessions: count, last_used_at: text })),
  music: z.looseObject({ tracks: count, playlists: count }),
  pelmoran: z.looseObject({ device: text, updated_at: text }).nullish(),
});

const achievementCount = z.looseObject({ unlocked: count, total: count });

const unlockedAchievement: z.ZodType<R.UnlockedAchievement> = z.looseObject({
  game: text,
  key: text,
  title: text,
  description: text,
  icon_url: picture,
  game_title: text,
  unlocked_at: text,
});

// Economy records are declared before the profile, whose showcase holds inventory items.
const itemDefShape = {
  id: text,
  name: text,
  description: text.nullish(),
  type: text,
  rarity: text,
  icon_url: text.nullish(),
  image_url: text.nullish(),
  game: z.looseObject({ slug: text, title: text }).nullish(),
  tradable: flag,
  marketable: flag,
  tags: list(text),
};
const itemDef: z.ZodType<E.ItemDef> = z.looseObject(itemDefShape);

export const inventoryItem: z.ZodType<E.InventoryItem> = z.looseObject({
  id: text,
  def: itemDef,
  listing_id: text.nullish(),
  tradable_after: text.nullish(),
  acquired_at: text,
});

export const publicProfile: z.ZodType<R.PublicProfile> = z.looseObject({
  ...userSummaryShape,
  real_name: text,
  country: text,
  bio: text,
  created_at: text,
  presence: presence.nullish(),
  last_seen_at: text.nullish(),
  level: count,
  xp: count,
  xp_level_start: count,
  xp_next_level: count,
  relationship: z.looseObject({
    is_self: flag,
    is_friend: flag,
    request_received: flag,
    request_sent: flag,
  }),
  private: flag,
  privacy: z.looseObject({ profile: privacy }),
  games_private: flag,
  inventory_private: flag,
  can_comment: flag,
  background: z.looseObject({ image_url: picture }).nullish(),
  showcase: z
    .looseObject({
      favorite_game: z
        .looseObject({
          slug: text,
          title: text,
          cover_url: picture,
          hero_url: picture,
          minutes: count,
          achievements: achievementCount,
        })
        .nullish(),
      items: list(inventoryItem),
      achievements: list(unlockedAchievement),
    })
    .nullish(),
  recent_games: list(
    z.looseObject({
      slug: text,
      title: text,
      cover_url: picture,
      hero_url: picture,
      recent_minutes: count,
      minutes: count,
      last_played: text.nullish(),
      achievements: achievementCount,
    }),
  ),
  achievements: list(unlockedAchievement),
  badges: list(z.looseObject({ key: text, title: text, level: count, description: text, next: text.nullish() })),
  counts: z.looseObject({ games: count, achievements: count, items: count, friends: count }),
  games: list(z.looseObject({ slug: text, title: text, icon_url: picture, cover_url: picture, minutes: count })),
  friends: list(userSummary),
});

export const comment: z.ZodType<R.Comment> = z.looseObject({
  id: text,
  author: userSummary,
  body: text,
  created_at: text,
  can_delete: flag,
});

export const message: z.ZodType<R.Message> = z.looseObject({
  id: text,
  sender_id: text,
  recipient_id: text,
  body: text,
  created_at: text,
  read_at: text.nullish(),
});

export const conversation: z.ZodType<R.Conversation> = z.looseObject({
  user: z.looseObject({ ...userSummaryShape, presence: presence.nullish() }),
  unread: count,
  last_message: message,
});

export const newsItem: z.ZodType<R.NewsItem> = z.looseObject({
  id: text,
  slug: text,
  title: text,
  summary: text.nullish(),
  cover_url: picture,
  pinned: flag,
  game: z.looseObject({ slug: text, title: text }).nullish(),
  published_at: text,
  body: text.nullish(),
});

export const event: z.ZodType<R.Event> = z.looseObject({
  id: text,
  title: text,
  description: text.nullish(),
  starts_at: text,
  ends_at: text,
  url: text.nullish(),
  game: z.looseObject({ title: text }).nullish(),
});

export const streamList: z.ZodType<R.StreamList> = z.looseObject({
  enabled: flag,
  streams: list(
    z.looseObject({
      user_login: text,
      user_name: text,
      title: text,
      thumbnail_url: picture,
      viewer_count: count,
      game: z.looseObject({ title: text }),
      url: text,
    }),
  ),
});

export const limits: z.ZodType<R.Limits> = z.looseObject({ image_bytes: count });

export const providerList: z.ZodType<R.ProviderList> = z.looseObject({ providers: list(text) });

const gameSummaryShape = {
  id: text,
  slug: text,
  title: text,
  tagline: text.nullish(),
  tags: list(text),
  cover_url: picture,
  hero_url: picture,
  icon_url: picture,
  owned: flag,
  is_free: flag,
  price_kopecks: orNull(count),
  multiplayer: flag,
};
export const gameSummary: z.ZodType<R.GameSummary> = z.looseObject(gameSummaryShape);

const branch: z.ZodType<R.Branch> = z.looseObject({
  name: text,
  build: z
    .looseObject({
      id: text,
      version: text,
      size: count,
      changelog: text.nullish(),
      published_at: text,
    })
    .nullish(),
  platforms: list(text).optional(),
});

export const game: z.ZodType<R.Game> = z.looseObject({
  ...gameSummaryShape,
  tester: flag,
  description: text.nullish(),
  screenshots: list(text),
  branches: list(branch),
  achievements: list(
    z.looseObject({
      key: text,
      title: text,
      description: text,
      icon_url: picture,
      points: count,
      unlocked_at: text.nullish(),
    }),
  ),
});

export const libraryGame: z.ZodType<R.LibraryGame> = z.looseObject({
  id: text,
  slug: text,
  title: text,
  cover_url: picture,
  branches: list(branch),
});

export const keySet: z.ZodType<R.KeySet> = z.looseObject({ keys: list(z.looseObject({ x: text })) });

export const launchTicket: z.ZodType<R.LaunchTicket> = z.looseObject({ ticket: text, api_url: text });

// Read for `game` and `version` only; the native side checks the rest against its signature.
export const manifest: z.ZodType<R.Manifest> = z.looseObject({ game: text, version: text });

export const wallet: z.ZodType<E.Wallet> = z.looseObject({ balance: count, held: count });

export const walletEntry: z.ZodType<E.WalletEntry> = z.looseObject({
  id: text,
  kind: text,
  note: text.nullish(),
  amount: count,
  balance_after: count,
  created_at: text,
});

export const marketItemsPage: z.ZodType<E.MarketItemsPage> = z.looseObject({
  items: list(z.looseObject({ ...itemDefShape, lowest_price: count.nullish(), listings: count })),
});

export const marketItem: z.ZodType<E.MarketItem> = z.looseObject({
  ...itemDefShape,
  listings_count: count,
  listings: list(z.looseObject({ id: text, price: count, seller: userSummary, created_at: text })),
  buy_orders: list(z.looseObject({ price: count, quantity: count })),
  history: list(z.looseObject({ day: text, median: count, volume: count })),
  mine: z
    .looseObject({
      items: list(text),
      orders: list(z.looseObject({ id: text, price: count, quantity: count, filled: count })),
    })
    .nullish(),
  fees: z.looseObject({ platform_percent: count, game_percent: count }),
});

export const myMarket: z.ZodType<E.MyMarket> = z.looseObject({
  listings: list(z.looseObject({ id: text, def: itemDef, price: count, seller_receives: count, created_at: text })),
  orders: list(z.looseObject({ id: text, def: itemDef, price: count, quantity: count, filled: count })),
  history: list(
    z.looseObject({ id: text, def: itemDef, side: text, price: count, seller_receives: count, created_at: text }),
  ),
});

export const listResult: z.ZodType<E.ListResult> = z.looseObject({ status: text, seller_receives: count });

export const orderResult: z.ZodType<E.OrderResult> = z.looseObject({ filled: count, status: text });

export const sellNowResult: z.ZodType<E.SellNowResult> = z.looseObject({ price: count });

const trade: z.ZodType<E.Trade> = z.looseObject({
  id: text,
  status: z.enum(["pending", "accepted", "declined", "cancelled", "invalid"]),
  incoming: flag,
  sender: userSummary,
  recipient: userSummary,
  give: list(inventoryItem),
  take: list(inventoryItem),
  message: text,
  created_at: text,
});

export const tradeList: z.ZodType<E.TradeList> = z.looseObject({
  incoming: list(trade),
  outgoing: list(trade),
  history: list(trade),
});

export { list };
