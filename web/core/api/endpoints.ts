// Sign-in, account, community, content and games endpoints of the platform API.
import type { CrashReport, UserChanges } from "./records";
import * as S from "./schemas";
import type { z } from "zod";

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

// A build's manifest lists every file of the build and is handed on whole: it may be far larger
// than any other answer.
const manifestByteLimit = 256 * 1024 * 1024;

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
  const anonPost = <T>(path: string, body: object, schema?: z.ZodType<T>) =>
    t.request<T>("POST", path, body, { ...anonymous, schema });
  const anonGet = <T>(path: string, schema: z.ZodType<T>) =>
    t.request<T>("GET", path, undefined, { ...anonymous, schema });

  const limits = () => anonGet("/v1/limits", S.limits);

  const auth = {
    login: (login: string, password: string, deviceId: string) =>
      anonPost("/v1/auth/login", { login, password, client: app.client, device_id: deviceId }, S.tokenSet),
    register: (fields: RegisterFields) =>
      anonPost(
        "/v1/auth/register",
        {
          email: fields.email,
          username: fields.username,
          password: fields.password,
          device_id: fields.device_id,
          client: app.client,
        },
        S.tokenSet,
      ),
    refresh: (refreshToken: string) => anonPost("/v1/auth/refresh", { refresh_token: refreshToken }, S.tokenSet),
    logout: (refreshToken?: string | null) =>
      quietly(() => anonPost("/v1/auth/logout", refreshToken ? { refresh_token: refreshToken } : {})),
    verifyEmail: (code: string) => done(t.post("/v1/auth/verify-email", { code })),
    resendVerification: () => done(t.post("/v1/auth/resend-verification")),
    forgot: (email: string) => done(anonPost("/v1/auth/password/forgot", { email })),
    reset: (email: string, code: string, password: string) =>
      done(anonPost("/v1/auth/password/reset", { email, code, password })),
    providers: () => anonGet("/v1/auth/providers", S.providerList),
    // An address for the system browser; nothing is fetched.
    oauthStartUrl: (provider: string, challenge: string) =>
      `${t.baseUrl}/v1/auth/oauth/${seg(provider)}/start` +
      queryString({ client: app.client, code_challenge: challenge }),
    handoffRedeem: (code: string, deviceId: string) =>
      anonPost("/v1/auth/handoff/redeem", { code, client: app.client, device_id: deviceId }, S.tokenSet),
    oauthExchange: (code: string, deviceId: string, verifier: string) =>
      anonPost(
        "/v1/auth/oauth/exchange",
        { code, client: app.client, device_id: deviceId, code_verifier: verifier },
        S.tokenSet,
      ),
  };

  const users = {
    me: () => t.get("/v1/users/me", undefined, S.user),
    update: (changes: UserChanges) => t.request("PATCH", "/v1/users/me", changes, { schema: S.user }),
    uploadAvatar: (file: Blob) => {
      const form = new FormData();
      form.append("file", file);
      return t.post("/v1/users/me/avatar", form, S.user);
    },
    // `current` is null for an account that has no password yet.
    changePassword: (current: string | null, next: string) =>
      done(t.post("/v1/users/me/password", { current_password: current, new_password: next })),
    sessions: () => t.get("/v1/users/me/sessions", undefined, S.list(S.session)),
    revokeSession: (id: string) => done(t.del(`/v1/users/me/sessions/${seg(id)}`)),
    apps: () => t.get("/v1/id/me/apps", undefined, S.linkedApps),
    search: (text: string) => t.get("/v1/users/search", { q: text }, S.list(S.userSummary)),
    profile: (username: string) => t.get(`/v1/users/${seg(username)}`, undefined, S.publicProfile),
    // Fails when the owner hides the inventory.
    inventory: (username: string, game?: string | null) =>
      t.get(`/v1/users/${seg(username)}/inventory`, { game }, S.list(S.inventoryItem)),
    comments: (username: string, before?: string | null) =>
      t.get(`/v1/users/${seg(username)}/comments`, { before }, S.list(S.comment)),
    addComment: (username: string, text: string) => done(t.post(`/v1/users/${seg(username)}/comments`, { body: text })),
    deleteComment: (username: string, id: string) => done(t.del(`/v1/users/${seg(username)}/comments/${seg(id)}`)),
  };

  // Identifiers in these paths are the other player's.
  const friends = {
    list: () => t.get("/v1/friends", undefined, S.list(S.friend)),
    requests: () => t.get("/v1/friends/requests", undefined, S.friendRequests),
    add: (username: string) => t.post("/v1/friends/requests", { username }, S.friendAddResult),
    accept: (id: string) => done(t.post(`/v1/friends/requests/${seg(id)}/accept`)),
    // Declines an incoming request or withdraws an outgoing one.
    decline: (id: string) => done(t.post(`/v1/friends/requests/${seg(id)}/decline`)),
    remove: (id: string) => done(t.del(`/v1/friends/${seg(id)}`)),
  };

  const messages = {
    conversations: () => t.get("/v1/messages/conversations", undefined, S.list(S.conversation)),
    // Oldest first.
    history: (id: string, before?: string | null) => t.get(`/v1/messages/${seg(id)}`, { before }, S.list(S.message)),
    send: (id: string, text: string) => t.post(`/v1/messages/${seg(id)}`, { body: text }, S.message),
    markRead: (id: string) => done(t.post(`/v1/messages/${seg(id)}/read`)),
  };

  const content = {
    news: (query: { game?: string | null; limit?: number | null } = {}) =>
      t.get("/v1/news", { game: query.game, limit: query.limit }, S.list(S.newsItem)),
    newsItem: (slug: string) => t.get(`/v1/news/${seg(slug)}`, undefined, S.newsItem),
    events: (query: { include_past?: boolean | null } = {}) =>
      t.get("/v1/events", { include_past: query.include_past }, S.list(S.event)),
    streams: (game?: string | null) => t.get("/v1/streams", { game }, S.streamList),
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
    list: () => t.get("/v1/games", undefined, S.list(S.gameSummary)),
    get: (slug: string) => t.get(`/v1/games/${seg(slug)}`, { platform: app.platform }, S.game),
    claim: (slug: string) => done(t.post(`/v1/games/${seg(slug)}/claim`)),
    manifest: (slug: string, branch: string) =>
      t.request(
        "GET",
        `/v1/games/${seg(slug)}/branches/${seg(branch)}/manifest` + queryString({ platform: app.platform }),
        undefined,
        { schema: S.manifest, maxBytes: manifestByteLimit },
      ),
    // `buildId` is the installed build; left out when the install state has none.
    launch: (slug: string, branch: string, deviceId: string, buildId?: string | null) =>
      t.post(
        `/v1/games/${seg(slug)}/launch`,
        { branch, device_id: deviceId, ...(buildId ? { build_id: buildId } : {}), platform: app.platform },
        S.launchTicket,
      ),
    library: () => t.get("/v1/library", { platform: app.platform }, S.list(S.libraryGame)),
    jwks: () => anonGet("/v1/.well-known/jwks.json", S.keySet),
  };

  return { limits, auth, users, games, friends, messages, content };
}

export type PlatformEndpoints = ReturnType<typeof platformEndpoints>;
