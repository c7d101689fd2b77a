// Records of the platform API as the page reads and sends them. Members the page does not read
// may be present in an answer; a member that may be null may also be absent.
import type { InventoryItem } from "./economyRecords";

// Opaque identifier; compared as text only.
export type Id = string;
// A time as the platform writes it; read with the standard date parser.
export type Time = string;

export type Privacy = "public" | "friends" | "private";
export type CommentsPolicy = "everyone" | "friends" | "nobody";

export interface UserShowcase {
  favorite_game: string | null;
  items: Id[];
  achievements: unknown[];
}

export interface User {
  id: Id;
  username: string;
  display_name: string;
  avatar_url: string | null;
  email: string;
  email_verified: boolean;
  has_password: boolean;
  role: string;
  created_at: Time;
  bio: string;
  real_name: string;
  country: string;
  showcase?: UserShowcase | null;
  profile_background_id?: Id | null;
  privacy_profile: Privacy;
  privacy_games: Privacy;
  privacy_inventory: Privacy;
  comments_policy: CommentsPolicy;
}

// What `users.update` sends: the profile form or one privacy member per change.
export type UserChanges = Partial<
  Pick<
    User,
    | "display_name"
    | "bio"
    | "real_name"
    | "country"
    | "privacy_profile"
    | "privacy_games"
    | "privacy_inventory"
    | "comments_policy"
  >
> & { showcase?: UserShowcase };

export interface TokenSet {
  access_token: string;
  refresh_token?: string | null;
  user: User;
}

export interface UserSummary {
  id: Id;
  username: string;
  display_name: string;
  avatar_url: string | null;
}

export type PresenceStatus = "online" | "in_game" | "away";

export interface Presence {
  status: PresenceStatus;
  game?: string | null;
  game_title?: string | null;
  details?: string | null;
}

export interface Friend extends UserSummary {
  presence?: Presence | null;
  last_seen_at?: Time | null;
}

export interface FriendRequest extends UserSummary {
  created_at: Time;
}

export interface FriendRequests {
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
}

export interface FriendAddResult {
  // "accepted" when the two are friends at once; anything else means a request went out.
  status: string;
}

export interface Session {
  id: Id;
  client: string;
  ip?: string | null;
  last_used_at: Time;
  created_at: Time;
}

export interface LinkedApp {
  app: string;
  username: string;
  how: "created" | "email" | "known" | "login" | (string & {});
  since: Time;
  source: string;
}

export interface LinkedClient {
  client: string;
  sessions: number;
  last_used_at: Time;
}

export interface LinkedApps {
  linked: LinkedApp[];
  clients: LinkedClient[];
  music: { tracks: number; playlists: number };
  pelmoran?: { device: string; updated_at: Time } | null;
}

export interface AchievementCount {
  unlocked: number;
  total: number;
}

export interface UnlockedAchievement {
  game: string;
  key: string;
  title: string;
  description: string;
  icon_url: string | null;
  game_title: string;
  unlocked_at: Time;
}

export interface ProfileFavoriteGame {
  slug: string;
  title: string;
  cover_url: string | null;
  hero_url: string | null;
  minutes: number;
  achievements: AchievementCount;
}

export interface ProfileRecentGame {
  slug: string;
  title: string;
  cover_url: string | null;
  hero_url: string | null;
  recent_minutes: number;
  minutes: number;
  last_played?: Time | null;
  achievements: AchievementCount;
}

export interface ProfileBadge {
  key: string;
  title: string;
  level: number;
  description: string;
  next?: string | null;
}

export interface ProfileGame {
  slug: string;
  title: string;
  icon_url: string | null;
  cover_url: string | null;
  minutes: number;
}

export interface PublicProfile {
  id: Id;
  username: string;
  display_name: string;
  avatar_url: string | null;
  real_name: string;
  country: string;
  bio: string;
  created_at: Time;
  // Absent when the viewer may not see it.
  presence?: Presence | null;
  last_seen_at?: Time | null;
  level: number;
  xp: number;
  xp_level_start: number;
  xp_next_level: number;
  relationship: {
    is_self: boolean;
    is_friend: boolean;
    request_received: boolean;
    request_sent: boolean;
  };
  private: boolean;
  privacy: { profile: Privacy };
  games_private: boolean;
  inventory_private: boolean;
  can_comment: boolean;
  background?: { image_url: string | null } | null;
  showcase?: {
    favorite_game?: ProfileFavoriteGame | null;
    items: InventoryItem[];
    achievements: UnlockedAchievement[];
  } | null;
  recent_games: ProfileRecentGame[];
  achievements: UnlockedAchievement[];
  badges: ProfileBadge[];
  counts: { games: number; achievements: number; items: number; friends: number };
  games: ProfileGame[];
  friends: UserSummary[];
}

export interface Comment {
  id: Id;
  author: UserSummary;
  body: string;
  created_at: Time;
  can_delete: boolean;
}

export interface Message {
  id: Id;
  sender_id: Id;
  recipient_id: Id;
  body: string;
  created_at: Time;
  read_at?: Time | null;
}

export interface Conversation {
  user: UserSummary & { presence?: Presence | null };
  unread: number;
  last_message: Message;
}

export interface GameRef {
  slug: string;
  title: string;
}

export interface NewsItem {
  id: Id;
  slug: string;
  title: string;
  summary?: string | null;
  cover_url: string | null;
  pinned: boolean;
  game?: GameRef | null;
  published_at: Time;
  // Markdown; filled by `content.newsItem`.
  body?: string | null;
}

export interface Event {
  id: Id;
  title: string;
  description?: string | null;
  starts_at: Time;
  ends_at: Time;
  url?: string | null;
  game?: { title: string } | null;
}

export interface Stream {
  user_login: string;
  user_name: string;
  title: string;
  thumbnail_url: string | null;
  viewer_count: number;
  game: { title: string };
  url: string;
}

export interface StreamList {
  enabled: boolean;
  streams: Stream[];
}

export interface Limits {
  image_bytes: number;
}

export interface ProviderList {
  providers: string[];
}

export interface CrashReport {
  app: string;
  version: string;
  os: string;
  message: string;
}

export interface GameSummary {
  id: Id;
  slug: string;
  title: string;
  tagline?: string | null;
  tags: string[];
  cover_url: string | null;
  hero_url: string | null;
  icon_url: string | null;
  owned: boolean;
  is_free: boolean;
  // null is shown as "coming soon".
  price_kopecks: number | null;
  multiplayer: boolean;
}

export interface Build {
  id: Id;
  version: string;
  size: number;
  changelog?: string | null;
  published_at: Time;
}

export interface Branch {
  name: string;
  // null when the branch has no build for the requested platform.
  build?: Build | null;
  platforms?: string[];
}

export interface Achievement {
  key: string;
  title: string;
  description: string;
  icon_url: string | null;
  points: number;
  unlocked_at?: Time | null;
}

export interface Game extends GameSummary {
  tester: boolean;
  description?: string | null;
  screenshots: string[];
  branches: Branch[];
  achievements: Achievement[];
}

export interface LibraryGame {
  id: Id;
  slug: string;
  title: string;
  cover_url: string | null;
  branches: Branch[];
}

export interface KeySet {
  keys: Array<{ x: string; [member: string]: unknown }>;
}

export interface LaunchTicket {
  ticket: string;
  api_url: string;
}

// The signed build manifest: read for `game` and `version`, handed to `install_game` unchanged.
export interface Manifest {
  game: string;
  version: string;
  [member: string]: unknown;
}
