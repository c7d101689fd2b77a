// The page's session: who is signed in, the access token, the settings as the page holds them,
// the device id and the API client every screen talks through.
import { ApiClient } from "../api/ApiClient";
import type { ApiClientOptions } from "../api/ApiClient";
import type { TokenSet, User } from "../api/records";
import { nativeCommands } from "../native";
import type { Settings, SettingsWithLibrary } from "../native";
import { createStore } from "./createStore";
import type { UseStore } from "./createStore";
import { codeChallenge, createVerifier } from "./pkce";
import { clientName, platformId } from "./platform";

export type SessionStatus = "loading" | "anonymous" | "authenticated";

export interface AuthState {
  status: SessionStatus;
  user: User | null;
  // Memory only; the refresh token lives in the native secret store alone.
  accessToken: string | null;
  settings: SettingsWithLibrary | null;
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
  updateSettings: (patch: Partial<Settings>) => Promise<void>;
}

export type SessionNative = Pick<
  typeof nativeCommands,
  "getSettings" | "saveSettings" | "deviceId" | "secretGet" | "secretSet" | "secretDelete" | "systemLoginCode"
>;

export interface AuthDeps {
  makeClient?: (options: ApiClientOptions) => ApiClient;
  native?: SessionNative;
}

export const noBrowserSignInText =
  "Вход через браузер не начинался в этом лаунчере — нажмите кнопку входа ещё раз";

const refreshKey = "refresh_token";
const placeholderBase = "http://127.0.0.1:8000";

export function createAuthStore(deps: AuthDeps = {}): UseStore<AuthState> {
  const makeClient = deps.makeClient ?? ((options: ApiClientOptions) => new ApiClient(options));
  const native = deps.native ?? nativeCommands;

  // The verifier of the browser sign-in started last; one at a time, never stored.
  let pendingVerifier: string | null = null;

  return createStore<AuthState>((set, get) => {
    const signedOut = { status: "anonymous", user: null, accessToken: null } as const;

    // Gives null rather than failing: the client treats null as "no sign-in to be had".
    async function refreshProcedure(client: ApiClient): Promise<string | null> {
      let stored: string | null;
      try {
        stored = await native.secretGet(refreshKey);
      } catch {
        return null;
      }
      if (!stored) return null;
      try {
        const tokens = await client.auth.refresh(stored);
        await get().applyTokens(tokens);
        return tokens.access_token;
      } catch {
        // Refused, offline or not storable alike: the stored sign-in is forgotten.
        try {
          await native.secretDelete(refreshKey);
        } catch {
          // nothing more to forget
        }
        set(signedOut);
        return null;
      }
    }

    function sessionLost(): void {
      void native.secretDelete(refreshKey).catch(() => {});
      const { status, user, accessToken } = get();
      if (status === "anonymous" && user === null && accessToken === null) return;
      set(signedOut);
    }

    function clientFor(baseUrl: string): ApiClient {
      const client: ApiClient = makeClient({
        baseUrl,
        client: clientName,
        platform: platformId,
        getToken: () => get().accessToken,
        refresh: () => refreshProcedure(client),
        onAuthLost: sessionLost,
      });
      return client;
    }

    return {
      status: "loading",
      user: null,
      accessToken: null,
      settings: null,
      deviceId: "",
      api: clientFor(placeholderBase),

      async init() {
        let settings: SettingsWithLibrary;
        let deviceId: string;
        try {
          [settings, deviceId] = await Promise.all([native.getSettings(), native.deviceId()]);
        } catch {
          // Nobody waits for init: leave "loading" so the sign-in screen shows.
          set({ status: "anonymous" });
          return;
        }
        const api = clientFor(settings.api_url);
        set({ settings, deviceId, api });

        let token: string | null = null;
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
        set({ status: "anonymous" });
      },

      async applyTokens(tokens) {
        if (tokens.refresh_token) await native.secretSet(refreshKey, tokens.refresh_token);
        set({ accessToken: tokens.access_token, user: tokens.user, status: "authenticated" });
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
        const api = get().api;
        return api.auth.oauthStartUrl(provider, await codeChallenge(verifier));
      },

      async exchangeOAuth(code) {
        const verifier = pendingVerifier;
        if (!verifier) throw new Error(noBrowserSignInText);
        // One exchange per verifier, whatever its outcome.
        pendingVerifier = null;
        const { api, deviceId } = get();
        await get().applyTokens(await api.auth.oauthExchange(code, deviceId, verifier));
      },

      async logout() {
        const stored = await native.secretGet(refreshKey);
        try {
          await get().api.auth.logout(stored);
        } catch {
          // the server's answer never keeps a player signed in here
        }
        await native.secretDelete(refreshKey);
        set(signedOut);
      },

      setUser(user) {
        set({ user });
      },

      async updateSettings(patch) {
        const merged = { ...get().settings, ...patch } as SettingsWithLibrary;
        await native.saveSettings(merged);
        const held = get().settings;
        if (patch.api_url && patch.api_url !== held?.api_url) {
          set({ settings: merged, api: clientFor(merged.api_url) });
        } else {
          set({ settings: merged });
        }
      },
    };
  });
}

export const AuthStore: UseStore<AuthState> = createAuthStore();
