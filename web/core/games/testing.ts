// Fakes for the games store tests: a native side whose commands can be held open, the platform's
// games endpoints, the session and a toast recorder.
import { QueryClient } from "@tanstack/react-query";
import { vi } from "vitest";

import type { ApiClient } from "../api/ApiClient";
import type { Game, KeySet, LaunchTicket, Manifest } from "../api/records";
import type { InstalledGame, InstallReport, LaunchArgs, Settings } from "../native";
import { createGames } from "./gamesStore";
import type { GamesDeps } from "./gamesStore";

export const report: InstallReport = { downloaded_files: 1, downloaded_bytes: 10, removed_files: 0, repaired: [] };

export function installedGame(slug: string, build_id = "b1", branch = "main"): InstalledGame {
  return { slug, branch, version: "1.0.0", build_id, dir: `/games/${slug}`, complete: true, size: 100 };
}

export function manifest(game: string, version = "1.0.0"): Manifest {
  return { game, version, branch: "main", build_id: `build-${version}`, files: [], signature: "sig" };
}

export function gameRecord(slug: string, branches: Game["branches"], title = `Игра ${slug}`): Game {
  return { slug, title, branches } as unknown as Game;
}

export function build(id: string, version: string) {
  return { id, version, size: 1, published_at: "2024-01-01T00:00:00Z" };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// Lets every queued promise reaction run.
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

export function setup(options: { settings?: Partial<Settings> | null; queries?: QueryClient } = {}) {
  const disk = { installed: [] as InstalledGame[], running: [] as string[] };
  const native = {
    installed: vi.fn(async () => structuredClone(disk.installed)),
    running: vi.fn(async () => [...disk.running]),
    install: vi.fn<(manifest: unknown, publicKey: string | null, verify: boolean) => Promise<InstallReport>>(
      async () => report,
    ),
    cancelInstall: vi.fn(async (_slug: string) => null),
    uninstall: vi.fn<(slug: string) => Promise<number | null>>(async () => null),
    stopGame: vi.fn(async (_slug: string) => null),
    openGameDir: vi.fn(async (_slug: string) => null),
    launch: vi.fn<(args: LaunchArgs) => Promise<null>>(async () => null),
  };

  const api = {
    games: {
      jwks: vi.fn<() => Promise<KeySet>>(async () => ({ keys: [{ x: "platform-key" }] })),
      manifest: vi.fn<(slug: string, branch: string) => Promise<Manifest>>(async (slug) => manifest(slug)),
      launch: vi.fn<(slug: string, branch: string, deviceId: string, buildId?: string | null) => Promise<LaunchTicket>>(
        async () => ({ ticket: "ticket-1", api_url: "http://127.0.0.1:8787" }),
      ),
      get: vi.fn<(slug: string) => Promise<Game>>(),
    },
  };

  const settings: Settings | null =
    options.settings === null ? null : ({ auto_update_games: true, branches: {}, ...options.settings } as Settings);
  const session: { api: ApiClient; deviceId: string } = {
    api: api as unknown as ApiClient,
    deviceId: "dev-0123456789abcdef0123456789abcdef",
  };
  const auth = { getState: () => session };
  const held = { settings };
  const settingsStore = { getState: () => held };

  const listeners = new Map<string, (payload: unknown) => void>();
  const listen = vi.fn(async (event: string, handler: (payload: never) => void) => {
    listeners.set(event, handler as (payload: unknown) => void);
    return () => {};
  }) as unknown as NonNullable<GamesDeps["listen"]>;
  const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload);

  const toasts: Array<[kind: string, title: unknown, body?: unknown]> = [];
  const notify = Object.assign(
    (title: unknown, body?: unknown) => {
      toasts.push(body === undefined ? ["info", title] : ["info", title, body]);
    },
    {
      success: (title: unknown, body?: unknown) => void toasts.push(["success", title, body]),
      error: (title: unknown, body?: unknown) => void toasts.push(["error", title, body]),
      withIcon: () => {},
    },
  ) as unknown as NonNullable<GamesDeps["notify"]>;

  const queries = options.queries ?? new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const games = createGames({ native, listen, auth, settings: settingsStore, queries, notify });
  return { ...games, disk, native, api, session, held, auth, emit, listen, notify, toasts, queries };
}
