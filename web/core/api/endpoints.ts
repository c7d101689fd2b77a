// Sign-in, account, community, content and games endpoints of the platform API.
import type { InventoryItem } from "./economyRecords";
import type {
  Comment,
  Conversation,
  CrashReport,
  Event,
  Friend,
  FriendAddResult,
  FriendRequests,
  Game,
  GameSummary,
  KeySet,
  LaunchTicket,
  LibraryGame,
  LinkedApps,
  Limits,
  Manifest,
  Message,
  NewsItem,
  ProviderList,
  PublicProfile,
  Session,
  StreamList,
  TokenSet,
  User,
  UserChanges,
  UserSummary,
} from "./records";
import { queryString } from "./queryString";
import type { ApiTransport, RequestOptions } from "./transport";

// Who calls: the client name and the platform sent with sign-ins and game calls.
export interface AppIdentity {
  client: string;
  platform: string;
}

export interface RegisterFields {
  email: string;
  username: string;
  password: string;
  device_id: string;
}

// Path segments are encoded: a "/", "?" or "#" inside a name or identifier cannot turn the call
// into a request for another path. Usernames need it; slugs and identifiers pass unchanged.
const seg = (value: string): string => encodeURIComponent(value);

const anonymous: RequestOptions = { auth: false };

// Calls whose answer the page ignores.
const done = (call: Promise<unknown>): Promise<void> => call.then(() => undefined);

// Calls whose failure does not matter to anyone.
const quietly = (call: () => Promise<unknown>): Promise<void> =>
  Promise.resolve()
    .then(call)
    .then(
      () => undefined,
      () => undefined,
    );

export function platformEndpoints(t: ApiTransport, app: AppIdentity) {
  const anonPost = <T>(path: string, body: object) => t.request<T>("POST", path, body, anonymous);
  const anonGet = <T>(path: string) => t.request<T>("GET", path, undefined, anonymous);

  const limits = () => anonGet<Limits>("/v1/limits");

  const auth = {
    login: (login: string, password: string, deviceId: string) =>
      anonPost<TokenSet>("/v1/auth/login", { login, password, client: app.client, device_id: deviceId }),
    register: (fields: RegisterFields) =>
      anonPost<TokenSet>("/v1/auth/register", {
        email: fields.email,
        username: fields.username,
        password: fields.password,
        device_id: fields.device_id,
        client: app.client,
      }),
    refresh: (refreshToken: string) => anonPost<TokenSet>("/v1/auth/refresh", { refresh_token: refreshToken }),
    logout: (refreshToken?: string | null) =>
      quietly(() => anonPost("/v1/auth/logout", refreshToken ? { refresh_token: refreshToken } : {})),
    verifyEmail: (code: string) => done(t.post("/v1/auth/verify-email", { code })),
    resendVerification: () => done(t.post("/v1/auth/resend-verification")),
    forgot: (email: string) => done(anonPost("/v1/auth/password/forgot", { email })),
    reset: (email: string, code: string, password: string) =>
      done(anonPost("/v1/auth/password/reset", { email, code, password })),
    providers: () => anonGet<ProviderList>("/v1/auth/providers"),
    // An address for the system browser; nothing is fetched.
    oauthStartUrl: (provider: string, challenge: string) =>
      `${t.baseUrl}/v1/auth/oauth/${seg(provider)}/start` +
      queryString({ client: app.client, code_challenge: challenge }),
    handoffRedeem: (code: string, deviceId: string) =>
      anonPost<TokenSet>("/v1/auth/handoff/redeem", { code, client: app.client, device_id: deviceId }),
    oauthExchange: (code: string, deviceId: string, verifier: string) =>
      anonPost<TokenSet>("/v1/auth/oauth/exchange", {
        code,
        client: app.client,
        device_id: deviceId,
        code_verifier: verifier,
      }),
  };

  const users = {
    me: () => t.get<User>("/v1/users/me"),
    update: (changes: UserChanges) => t.patch<User>("/v1/users/me", changes),
    uploadAvatar: (file: Blob) => {
      const form = new FormData();
      form.append("file", file);
      return t.post<User>("/v1/users/me/avatar", form);
    },
    // `current` is null for an account that has no password yet.
    changePassword: (current: string | null, next: string) =>
      done(t.post("/v1/users/me/password", { current_password: current, new_password: next })),
    sessions: () => t.get<Session[]>("/v1/users/me/sessions"),
    revokeSession: (id: string) => done(t.del(`/v1/users/me/sessions/${seg(id)}`)),
    apps: () => t.get<LinkedApps>("/v1/id/me/apps"),
    search: (text: string) => t.get<UserSummary[]>("/v1/users/search", { q: text }),
    profile: (username: string) => t.get<PublicProfile>(`/v1/users/${seg(username)}`),
    // Fails when the owner hides the inventory.
    inventory: (username: string, game?: string | null) =>
      t.get<InventoryItem[]>(`/v1/users/${seg(username)}/inventory`, { game }),
    comments: (username: string, before?: string | null) =>
      t.get<Comment[]>(`/v1/users/${seg(username)}/comments`, { before }),
    addComment: (username: string, text: string) => done(t.post(`/v1/users/${seg(username)}/comments`, { body: text })),
    deleteComment: (username: string, id: string) => done(t.del(`/v1/users/${seg(username)}/comments/${seg(id)}`)),
  };

  // Identifiers in these paths are the other player's.
  const friends = {
    list: () => t.get<Friend[]>("/v1/friends"),
    requests: () => t.get<FriendRequests>("/v1/friends/requests"),
    add: (username: string) => t.post<FriendAddResult>("/v1/friends/requests", { username }),
    accept: (id: string) => done(t.post(`/v1/friends/requests/${seg(id)}/accept`)),
    // Declines an incoming request or withdraws an outgoing one.
    decline: (id: string) => done(t.post(`/v1/friends/requests/${seg(id)}/decline`)),
    remove: (id: string) => done(t.del(`/v1/friends/${seg(id)}`)),
  };

  const messages = {
    conversations: () => t.get<Conversation[]>("/v1/messages/conversations"),
    // Oldest first.
    history: (id: string, before?: string | null) => t.get<Message[]>(`/v1/messages/${seg(id)}`, { before }),
    send: (id: string, text: string) => t.post<Message>(`/v1/messages/${seg(id)}`, { body: text }),
    markRead: (id: string) => done(t.post(`/v1/messages/${seg(id)}/read`)),
  };

  const content = {
    news: (query: { game?: string | null; limit?: number | null } = {}) =>
      t.get<NewsItem[]>("/v1/news", { game: query.game, limit: query.limit }),
    newsItem: (slug: string) => t.get<NewsItem>(`/v1/news/${seg(slug)}`),
    events: (query: { include_past?: boolean | null } = {}) =>
      t.get<Event[]>("/v1/events", { include_past: query.include_past }),
    streams: (game?: string | null) => t.get<StreamList>("/v1/streams", { game }),
    crash: (report: CrashReport) =>
      quietly(() =>
        t.post("/v1/crash-reports", {
          app: report.app,
          version: report.version,
          os: report.os,
          message: report.message,
        }),
      ),
    // The latest installer's address; nothing is fetched.
    launcherDownloadUrl: () => `${t.baseUrl}/v1/launcher/download`,
  };

  const games = {
    list: () => t.get<GameSummary[]>("/v1/games"),
    get: (slug: string) => t.get<Game>(`/v1/games/${seg(slug)}`, { platform: app.platform }),
    claim: (slug: string) => done(t.post(`/v1/games/${seg(slug)}/claim`)),
    manifest: (slug: string, branch: string) =>
      t.get<Manifest>(`/v1/games/${seg(slug)}/branches/${seg(branch)}/manifest`, { platform: app.platform }),
    // `buildId` is the installed build; left out when the install state has none.
    launch: (slug: string, branch: string, deviceId: string, buildId?: string | null) =>
      t.post<LaunchTicket>(`/v1/games/${seg(slug)}/launch`, {
        branch,
        device_id: deviceId,
        ...(buildId ? { build_id: buildId } : {}),
        platform: app.platform,
      }),
    library: () => t.get<LibraryGame[]>("/v1/library", { platform: app.platform }),
    jwks: () => anonGet<KeySet>("/v1/.well-known/jwks.json"),
  };

  return { limits, auth, users, games, friends, messages, content };
}

export type PlatformEndpoints = ReturnType<typeof platformEndpoints>;
