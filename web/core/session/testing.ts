// Fakes for the session tests: an in-memory native side and an API client whose `auth` calls
// are one set of mocks shared by every client a store builds.
import { vi } from "vitest";

import type { ApiClient, ApiClientOptions } from "../api/ApiClient";
import type { TokenSet, User } from "../api/records";
import type { SettingsWithLibrary } from "../native";
import type { SessionNative } from "./authStore";

export const baseSettings: SettingsWithLibrary = {
  api_url: "http://127.0.0.1:8787",
  library_dir: null,
  effective_library_dir: "/home/player/.local/share/com.pelmoran.launcher/games",
  concurrency: 6,
  max_mbps: null,
  close_to_tray: true,
  start_minimized: false,
  effects: true,
  discord_rpc: true,
  notifications: true,
  auto_update_games: true,
  branches: { demo: "beta" },
};

export function user(id = "u1"): User {
  return { id, username: `player-${id}`, display_name: `Player ${id}` } as User;
}

export function tokens(access: string, refresh: string | null | undefined, id = "u1"): TokenSet {
  const set: TokenSet = { access_token: access, user: user(id) };
  if (refresh !== undefined) set.refresh_token = refresh;
  return set;
}

export function fakeNative(options: { token?: string; settings?: SettingsWithLibrary } = {}) {
  const secrets = new Map<string, string>();
  if (options.token !== undefined) secrets.set("refresh_token", options.token);
  const calls: string[] = [];
  const native = {
    getSettings: vi.fn(async () => {
      calls.push("get_settings");
      return structuredClone(options.settings ?? baseSettings);
    }),
    deviceId: vi.fn(async () => {
      calls.push("device_id");
      return "dev-0123456789abcdef0123456789abcdef";
    }),
    saveSettings: vi.fn(async (_settings: unknown) => {
      calls.push("save_settings");
      return null;
    }),
    secretGet: vi.fn(async (key: string) => {
      calls.push(`secret_get ${key}`);
      return secrets.get(key) ?? null;
    }),
    secretSet: vi.fn(async (key: string, value: string) => {
      calls.push(`secret_set ${key}`);
      secrets.set(key, value);
      return null;
    }),
    secretDelete: vi.fn(async (key: string) => {
      calls.push(`secret_delete ${key}`);
      secrets.delete(key);
      return null;
    }),
    systemLoginCode: vi.fn(async () => {
      calls.push("system_login_code");
      return null as string | null;
    }),
  };
  return { native: native as typeof native & SessionNative, secrets, calls };
}

export function fakeServer() {
  return {
    login: vi.fn<(login: string, password: string, deviceId: string) => Promise<TokenSet>>(),
    register: vi.fn<(fields: Record<string, string>) => Promise<TokenSet>>(),
    refresh: vi.fn<(refreshToken: string) => Promise<TokenSet>>(),
    logout: vi.fn<(refreshToken: string | null) => Promise<void>>(async () => undefined),
    handoffRedeem: vi.fn<(code: string, deviceId: string) => Promise<TokenSet>>(),
    oauthExchange: vi.fn<(code: string, deviceId: string, verifier: string) => Promise<TokenSet>>(),
    oauthStartUrl: vi.fn(
      (provider: string, challenge: string) =>
        `/v1/auth/oauth/${provider}/start?client=launcher&code_challenge=${challenge}`,
    ),
  };
}

export type FakeServer = ReturnType<typeof fakeServer>;

// Shares one refresh at a time, as the real client does.
export function fakeClientFactory(server: FakeServer) {
  const built: ApiClientOptions[] = [];
  const makeClient = (opts: ApiClientOptions) => {
    built.push(opts);
    let refreshing: Promise<string | null> | null = null;
    return {
      opts,
      baseUrl: opts.baseUrl,
      refreshToken() {
        refreshing ??= opts.refresh().finally(() => {
          refreshing = null;
        });
        return refreshing;
      },
      auth: { ...server, oauthStartUrl: (p: string, c: string) => opts.baseUrl + server.oauthStartUrl(p, c) },
    } as unknown as ApiClient;
  };
  return { makeClient, built };
}
