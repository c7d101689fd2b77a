// The page's session: who is signed in, the access token, the device id and the API client every
// screen talks through. The player's settings are a store of their own (settingsStore.ts): start-up
// loads them, and a changed `api_url` there gives the session a new client.
import { ApiClient } from "../api/ApiClient";
import type { ApiClientOptions, FetchLike } from "../api/ApiClient";
import type { TokenSet, User } from "../api/records";
import { nativeCommands } from "../native";
import type { SettingsWithLibrary } from "../native";
import { createStore } from "./createStore";
import type { UseStore } from "./createStore";
import { codeChallenge, createVerifier } from "./pkce";
import { clientName, platformId } from "./platform";
import { SettingsStore, createSettingsStore } from "./settingsStore";
import type { SettingsState } from "./settingsStore";

export type SessionStatus = "loading" | "anonymous" | "authenticated";

export interface AuthState {
  status: SessionStatus;
  user: User | null;
  // Memory only; the refresh token lives in the native secret store alone.
  accessToken: string | null;
  deviceId: string;
  api: ApiClient;

  init: () => Promise<void>;
  applyTokens: (tokens: TokenSet) => Promise<void>;
  login: (login: string, password: string) => Promise<void>;
  register: (email: string, username: string, password: string) => Promise<void>;
  oauthStartUrl: (provider: string) => Promise<string>;
  exchangeOAuth: (code: string) => Promise<void>;
  logout: () => Promise<void>;
  setUser: (user: User) => void;
}

export type SessionNative = Pick<
  typeof nativeCommands,
  "getSettings" | "saveSettings" | "deviceId" | "secretGet" | "secretSet" | "secretDelete" | "systemLoginCode"
>;

export interface AuthDeps {
  makeClient?: (options: ApiClientOptions, fetchImpl?: FetchLike) => ApiClient;
  native?: SessionNative;
  // The settings store that start-up fills and whose `api_url` the client follows.
  settings?: UseStore<SettingsState>;
}

export const noBrowserSignInText = "Вход через браузер не начинался в этом лаунчере — нажмите кнопку входа ещё раз";
// What a return link hears when its browser sign-in was started here and then dropped.
export const browserSignInReplacedText = "Вход через браузер отменён: вы уже вошли другим способом";
export const browserSignInSignedOutText =
  "Вход через браузер отменён, потому что вы вышли из аккаунта — нажмите кнопку входа ещё раз";

const refreshKey = "refresh_token";
const placeholderBase = "http://127.0.0.1:8000";
// Without its settings the page knows no platform: nothing may go to the placeholder's port, where
// any program of the machine could listen (and a password typed into the sign-in form with it).
const noPlatform: FetchLike = () => Promise.reject(new Error("the platform's address is not known"));

// A refresh that the player's own sign-in or sign-out overtook: its answer belongs to a sign-in
// that is no longer wanted, so it says nothing about the current one.
export class RefreshOvertaken extends Error {
  constructor() {
    super("refresh overtaken by a sign-in or sign-out");
    this.name = "RefreshOvertaken";
  }
}

export function createAuthStore(deps: AuthDeps = {}): UseStore<AuthState> {
  const makeClient =
    deps.makeClient ?? ((options: ApiClientOptions, fetchImpl?: FetchLike) => new ApiClient(options, fetchImpl));
  const native = deps.native ?? nativeCommands;
  const settingsStore = deps.settings ?? createSettingsStore({ native });

  // The verifier of the browser sign-in started last; one at a time, never stored. Only the sign-in
  // it finishes uses it up: a link that does not belong to it (another tab's, a stale one) is
  // refused by the platform and leaves it for the one that does.
  let pendingVerifier: string | null = null;
  // Why that sign-in was dropped before its return link came: another sign-in succeeded, or the
  // player signed out, whichever came last. A failed attempt drops nothing.
  let droppedBy: "sign-in" | "sign-out" | null = null;
  // The codes of the return links being exchanged or that signed the player in: the same link
  // delivered again (a second start hands it over twice) belongs to that sign-in and asks nothing.
  const ownCodes = new Set<string>();
  // Moves on when a sign-in succeeds and when the player signs out: a refresh or a browser sign-in
  // begun before it must leave the stored token and the session alone.
  let turn = 0;
  // Which sign-in the clients belong to: the client of an ended one sends no token, refreshes
  // nothing and cannot sign anybody out.
  let session = 0;

  return createStore<AuthState>((set, get) => {
    const signedOut = { status: "anonymous", user: null, accessToken: null } as const;

    function clientFor(baseUrl: string, fetchImpl?: FetchLike): ApiClient {
      const own = session;
      const current = () => own === session;
      const options: ApiClientOptions = {
        baseUrl,
        client: clientName,
        platform: platformId,
        getToken: () => (current() ? get().accessToken : null),
        refresh: () => (current() ? refreshProcedure(client) : Promise.resolve(null)),
        onAuthLost: () => {
          if (current()) sessionLost();
        },
      };
      const client: ApiClient = makeClient(options, fetchImpl);
      return client;
    }

    function startSession(tokens: TokenSet): void {
      session += 1;
      set({
        accessToken: tokens.access_token,
        user: tokens.user,
        status: "authenticated",
        api: clientFor(get().api.opts.baseUrl),
      });
    }

    function endSession(): void {
      const { status, user, accessToken } = get();
      if (status === "anonymous" && user === null && accessToken === null) return;
      session += 1;
      set({ ...signedOut, api: clientFor(get().api.opts.baseUrl) });
    }

    // Gives null rather than failing: the client treats null as "no sign-in to be had". Only a
    // refresh overtaken by the player fails, so that its callers leave the session alone.
    async function refreshProcedure(client: ApiClient): Promise<string | null> {
      const started = turn;
      const overtaken = () => turn !== started;
      let stored: string | null;
      try {
        stored = await native.secretGet(refreshKey);
      } catch {
        return null;
      }
      if (!stored) return null;
      if (overtaken()) throw new RefreshOvertaken();
      let tokens: TokenSet | null = null;
      try {
        tokens = await client.auth.refresh(stored);
        if (overtaken()) throw new RefreshOvertaken();
        if (tokens.refresh_token) await native.secretSet(refreshKey, tokens.refresh_token);
        if (overtaken()) throw new RefreshOvertaken();
        set({ accessToken: tokens.access_token, user: tokens.user, status: "authenticated" });
        return tokens.access_token;
      } catch {
        if (overtaken()) {
          // Whatever it was given is stored nowhere the sign-out can reach: end it on the server too.
          if (tokens?.refresh_token) void client.auth.logout(tokens.refresh_token).catch(() => {});
          throw new RefreshOvertaken();
        }
        // Refused, offline or not storable alike: the stored sign-in is forgotten.
        try {
          await native.secretDelete(refreshKey);
        } catch {
          // nothing more to forget
        }
        if (overtaken()) throw new RefreshOvertaken();
        endSession();
        return null;
      }
    }

    // A sign-in that succeeded or a sign-out: a browser sign-in started before it is not finished.
    function dropBrowserSignIn(by: "sign-in" | "sign-out"): void {
      // Once one was dropped, its late link tells the player's last step, not the first.
      if (pendingVerifier === null && droppedBy === null) return;
      pendingVerifier = null;
      droppedBy = by;
    }

    function sessionLost(): void {
      void native.secretDelete(refreshKey).catch(() => {});
      endSession();
    }

    // A new, non-empty address in the held settings gets a client of its own; the access token,
    // the player and the status stay. The address that start-up loads is the client's already.
    settingsStore.subscribe((next, previous) => {
      const address = next.settings?.api_url;
      if (previous.settings === null || !address || address === previous.settings.api_url) return;
      set({ api: clientFor(address) });
    });

    return {
      status: "loading",
      user: null,
      accessToken: null,
      deviceId: "",
      api: clientFor(placeholderBase),

      async init() {
        let settings: SettingsWithLibrary;
        let deviceId: string;
        try {
          [settings, deviceId] = await Promise.all([native.getSettings(), native.deviceId()]);
        } catch {
          // Nobody waits for init: leave "loading" so the sign-in screen shows.
          set({ status: "anonymous", api: clientFor(placeholderBase, noPlatform) });
          return;
        }
        // The client first, so that the settings' arrival is no change of address.
        set({ deviceId, api: clientFor(settings.api_url) });
        settingsStore.setState({ settings });
        const api = get().api;

        let token: string | null;
        try {
          token = await api.refreshToken();
        } catch {
          token = null;
        }
        if (token) return;

        try {
          const code = await native.systemLoginCode();
          if (code) {
            await get().applyTokens(await api.auth.handoffRedeem(code, deviceId));
            return;
          }
        } catch {
          // a failed hand-off falls back to the sign-in screen silently
        }
        // A sign-in that came meanwhile (a return link) has decided already.
        if (get().status === "loading") set({ status: "anonymous" });
      },

      async applyTokens(tokens) {
        const mine = ++turn;
        if (tokens.refresh_token) await native.secretSet(refreshKey, tokens.refresh_token);
        // A later sign-in or sign-out of the player decides.
        if (turn !== mine) return;
        dropBrowserSignIn("sign-in");
        startSession(tokens);
      },

      async login(login, password) {
        const { api, deviceId } = get();
        await get().applyTokens(await api.auth.login(login, password, deviceId));
      },

      async register(email, username, password) {
        const { api, deviceId } = get();
        await get().applyTokens(await api.auth.register({ email, username, password, device_id: deviceId }));
      },

      async oauthStartUrl(provider) {
        // Taken before anything is awaited, so the latest start always owns the verifier.
        const verifier = createVerifier();
        pendingVerifier = verifier;
        droppedBy = null;
        const api = get().api;
        return api.auth.oauthStartUrl(provider, await codeChallenge(verifier));
      },

      async exchangeOAuth(code) {
        if (ownCodes.has(code)) return;
        const verifier = pendingVerifier;
        if (!verifier) {
          if (droppedBy === "sign-in") throw new Error(browserSignInReplacedText);
          if (droppedBy === "sign-out") throw new Error(browserSignInSignedOutText);
          throw new Error(noBrowserSignInText);
        }
        // Whoever is signed in stays: a browser sign-in never replaces a player.
        if (get().status === "authenticated") {
          pendingVerifier = null;
          return;
        }
        const mine = ++turn;
        const { api, deviceId } = get();
        ownCodes.add(code);
        let answer: TokenSet;
        try {
          answer = await api.auth.oauthExchange(code, deviceId, verifier);
        } catch (error) {
          ownCodes.delete(code);
          throw error;
        }
        // The sign-in it was started for is finished: a later start has a verifier of its own.
        if (pendingVerifier === verifier) pendingVerifier = null;
        if (turn !== mine) {
          // The player signed in or out another way meanwhile: this sign-in is not wanted.
          if (answer.refresh_token) void api.auth.logout(answer.refresh_token).catch(() => {});
          return;
        }
        await get().applyTokens(answer);
      },

      // Always signs out in the page; a secret store that failed on the way is reported afterwards
      // by rejecting with its error.
      async logout() {
        dropBrowserSignIn("sign-out");
        const mine = ++turn;
        let failure: { error: unknown } | null = null;
        let stored: string | null = null;
        try {
          stored = await native.secretGet(refreshKey);
        } catch (error) {
          failure = { error };
        }
        try {
          await get().api.auth.logout(stored);
        } catch {
          // the server's answer never keeps a player signed in here
        }
        // A sign-in started meanwhile stores its own token, which must stay.
        if (turn === mine) {
          try {
            await native.secretDelete(refreshKey);
          } catch (error) {
            failure ??= { error };
          }
        }
        endSession();
        if (failure) throw failure.error;
      },

      setUser(user) {
        set({ user });
      },
    };
  });
}

export const AuthStore: UseStore<AuthState> = createAuthStore({ settings: SettingsStore });
