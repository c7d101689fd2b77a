// Test helpers of the game page: game records, the real stores with spies for their actions, and a
// render inside a fresh query cache and router.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { vi } from "vitest";

import type { ApiClient, Branch, Build, Game, NewsItem } from "../../core/api";
import { GamesStore } from "../../core/games";
import type { BusyKind, GamesState } from "../../core/games";
import type { InstalledGame, InstallProgress } from "../../core/native";
import { AuthStore, SettingsStore } from "../../core/session";
import { baseSettings } from "../../core/session/testing";
import { toastList } from "../../ui/toast";

export function build(version: string, id = `b-${version}`, changes: Partial<Build> = {}): Build {
  return { id, version, size: 1536 * 1024 * 1024, published_at: "2024-03-05T10:00:00Z", ...changes };
}

export function branch(name: string, b: Build | null = null, platforms?: string[]): Branch {
  return platforms ? { name, build: b, platforms } : { name, build: b };
}

export function game(changes: Partial<Game> = {}): Game {
  return {
    id: "g1",
    slug: "demo",
    title: "Демо",
    tagline: null,
    tags: [],
    cover_url: null,
    hero_url: null,
    icon_url: null,
    owned: true,
    is_free: false,
    price_kopecks: 49900,
    multiplayer: false,
    tester: false,
    description: null,
    screenshots: [],
    branches: [branch("stable", build("1.0.0"))],
    achievements: [],
    ...changes,
  };
}

export function installed(version = "1.0.0", branchName = "stable", build_id = `b-${version}`): InstalledGame {
  return { slug: "demo", branch: branchName, version, build_id, dir: "/games/demo", complete: true, size: 2048 };
}

export function progress(changes: Partial<InstallProgress> = {}): InstallProgress {
  return {
    phase: "downloading",
    checked_files: 0,
    total_files: 0,
    downloaded_bytes: 0,
    download_total_bytes: 0,
    bytes_per_sec: 0,
    ...changes,
  };
}

export function fakeApi() {
  return {
    games: {
      get: vi.fn<(slug: string) => Promise<Game>>(),
      claim: vi.fn<(slug: string) => Promise<void>>(async () => {}),
    },
    content: {
      news: vi.fn<(query: { game?: string | null; limit?: number | null }) => Promise<NewsItem[]>>(async () => []),
    },
  };
}

export interface GameWorld {
  slug?: string;
  installed?: InstalledGame;
  busy?: BusyKind;
  running?: boolean;
  progress?: InstallProgress;
  branches?: Record<string, string>;
}

// Replaces the stores' state for one test: the games store's maps for the slug "demo" and its
// actions as spies, the session's client, and the settings with updateSettings.
export function useWorld(world: GameWorld = {}) {
  const slug = world.slug ?? "demo";
  const api = fakeApi();
  const actions = {
    install: vi.fn(async (_slug: string, _branch: string, _options?: { verify?: boolean }) => true),
    cancel: vi.fn(async (_slug: string) => {}),
    uninstall: vi.fn(async (_slug: string) => {}),
    stop: vi.fn(async (_slug: string) => {}),
    launch: vi.fn(async (_slug: string, _title: string, _branch: string) => {}),
  };
  const one = <T,>(value: T | undefined) => (value === undefined ? {} : { [slug]: value });
  GamesStore.setState({
    installed: one(world.installed),
    busy: one(world.busy),
    running: one(world.running),
    progress: one(world.progress),
    ...actions,
  });
  const updateSettings = vi.fn(async (patch: Partial<typeof baseSettings>) => {
    const held = SettingsStore.getState().settings ?? baseSettings;
    SettingsStore.setState({ settings: { ...held, ...patch } });
  });
  SettingsStore.setState({ settings: { ...baseSettings, branches: world.branches ?? {} }, updateSettings });
  AuthStore.setState({ api: api as unknown as ApiClient });
  return { api, actions, updateSettings };
}

export function resetWorld() {
  GamesStore.setState(GamesStore.getInitialState(), true);
  AuthStore.setState(AuthStore.getInitialState(), true);
}

export function setGames(change: Partial<GamesState>) {
  act(() => GamesStore.setState(change));
}

function Where() {
  return <div data-testid="location">{useLocation().pathname}</div>;
}

export function renderAt(element: ReactElement, path = "/games/demo") {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/games/:slug" element={element} />
          <Route path="/games" element={element} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return { ...view, client };
}

// The toasts raised since `mark()` was called, as [kind, title, body].
export function toastRecorder() {
  let first = Infinity;
  return {
    mark() {
      const list = toastList();
      first = (list.at(-1)?.id ?? 0) + 1;
    },
    list: () =>
      toastList()
        .filter((t) => t.id >= first)
        .map((t) => [t.kind, t.title, t.body ?? null]),
  };
}
