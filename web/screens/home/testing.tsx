// Test helpers of the home and library screens: a fake API client in the real session store,
// the games store's state set directly, and a router that shows where a click went.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { vi } from "vitest";

import type { ApiClient, Event, Friend, GameSummary, LibraryGame, NewsItem, User } from "../../core/api";
import { GamesStore } from "../../core/games";
import type { BusyKind } from "../../core/games";
import type { InstalledGame } from "../../core/native";
import { AuthStore } from "../../core/session";

type Answer<T> = T | Error;

const answer = <T,>(value: () => Answer<T>) =>
  vi.fn(async () => {
    const v = value();
    if (v instanceof Error) throw v;
    return v;
  });

export function fakeApi() {
  const data = {
    games: [] as Answer<GameSummary[]>,
    friends: [] as Answer<Friend[]>,
    news: [] as Answer<NewsItem[]>,
    events: [] as Answer<Event[]>,
    library: [] as Answer<LibraryGame[]>,
  };
  const api = {
    games: { list: answer(() => data.games), library: answer(() => data.library) },
    friends: { list: answer(() => data.friends) },
    content: {
      news: vi.fn(async (_query?: { limit?: number }) => {
        if (data.news instanceof Error) throw data.news;
        return data.news;
      }),
      events: answer(() => data.events),
    },
  };
  return { data, api };
}

export function useSession(api: ReturnType<typeof fakeApi>["api"], user: Partial<User> = {}) {
  AuthStore.setState({ api: api as unknown as ApiClient, user: { id: "u1", display_name: "Анна", ...user } as User });
}

export function setGames(state: { installed?: InstalledGame[]; running?: string[]; busy?: Record<string, BusyKind> }) {
  const installed: Record<string, InstalledGame> = Object.create(null);
  for (const record of state.installed ?? []) installed[record.slug] = record;
  const running: Record<string, boolean> = Object.create(null);
  for (const slug of state.running ?? []) running[slug] = true;
  const busy: Record<string, BusyKind> = Object.assign(Object.create(null), state.busy ?? {});
  const launch = vi.fn(async (_slug: string, _title: string, _branch: string) => {});
  const install = vi.fn(async (_slug: string, _branch: string) => true);
  const installedOrder = (state.installed ?? []).map((record) => record.slug);
  GamesStore.setState({ installed, installedOrder, running, busy, launch, install });
  return { launch, install };
}

export function resetStores() {
  AuthStore.setState(AuthStore.getInitialState(), true);
  GamesStore.setState(GamesStore.getInitialState(), true);
}

export function installedGame(slug: string, changes: Partial<InstalledGame> = {}): InstalledGame {
  return {
    slug,
    branch: "stable",
    version: "1.0.0",
    build_id: "b1",
    dir: `/games/${slug}`,
    complete: true,
    size: 1536,
    ...changes,
  };
}

export function catalogueGame(slug: string, changes: Partial<GameSummary> = {}): GameSummary {
  return {
    id: `id-${slug}`,
    slug,
    title: `Игра ${slug}`,
    tagline: null,
    tags: [],
    cover_url: null,
    hero_url: null,
    icon_url: null,
    owned: false,
    is_free: false,
    price_kopecks: 49900,
    multiplayer: false,
    ...changes,
  };
}

export function friend(id: string, status: string | null, changes: Partial<Friend> = {}): Friend {
  return {
    id,
    username: id,
    display_name: `Друг ${id}`,
    avatar_url: null,
    presence: status === null ? null : ({ status } as Friend["presence"]),
    ...changes,
  };
}

function Where() {
  const location = useLocation();
  return <div data-testid="where">{location.pathname}</div>;
}

// Cache answers reach the components at once instead of on a later tick.
notifyManager.setScheduler((callback) => callback());

export function renderScreen(ui: ReactElement, path = "/start") {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path={path} element={ui} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}
