// Fixtures of the news and streams tests: the real session store with a fake content group.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { vi } from "vitest";

import type { ApiClient, Event, NewsItem, Stream, StreamList } from "../../core/api";
import { AuthStore } from "../../core/session";

export function fakeContent() {
  return {
    news: vi.fn(async (_query?: { game?: string | null; limit?: number | null }): Promise<NewsItem[]> => []),
    newsItem: vi.fn(async (_slug: string): Promise<NewsItem> => newsItem()),
    events: vi.fn(async (_query?: { include_past?: boolean | null }): Promise<Event[]> => []),
    streams: vi.fn(async (_game?: string | null): Promise<StreamList> => ({ enabled: true, streams: [] })),
  };
}

export type FakeContent = ReturnType<typeof fakeContent>;

export function useFakeContent(content: FakeContent = fakeContent()): FakeContent {
  AuthStore.setState({ api: { content } as unknown as ApiClient });
  return content;
}

export function newsItem(changes: Partial<NewsItem> = {}): NewsItem {
  return {
    id: "n1",
    slug: "first-light",
    title: "Первый свет",
    summary: "Коротко о главном",
    cover_url: "https://cdn.example.test/n1.png",
    pinned: false,
    game: null,
    published_at: "2025-03-01T12:00:00Z",
    ...changes,
  };
}

export function event(changes: Partial<Event> = {}): Event {
  return {
    id: "e1",
    title: "Весенний турнир",
    description: null,
    // Far ahead, so that the event is never over whatever the clock says.
    starts_at: "2099-03-10T18:00:00Z",
    ends_at: "2099-03-11T18:00:00Z",
    url: null,
    game: null,
    ...changes,
  };
}

export function stream(changes: Partial<Stream> = {}): Stream {
  return {
    user_login: "pelmoran_studio",
    user_name: "Pelmoran Studio",
    title: "Разработка Ember Circuit",
    thumbnail_url: "https://cdn.example.test/s1.png",
    viewer_count: 1234,
    game: { title: "Ember Circuit" },
    url: "https://streams.example.test/pelmoran_studio",
    ...changes,
  };
}

// Cache answers reach the components at once instead of on a later tick.
notifyManager.setScheduler((callback) => callback());

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

/** Renders `ui` for the given paths inside a router, with a fresh cache and a probe of the current path. */
export function renderAt(path: string, routes: Array<[string, ReactElement]>) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 30_000 } } });
  return {
    client,
    ...render(
      <QueryClientProvider client={client}>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            {routes.map(([p, el]) => (
              <Route key={p} path={p} element={el} />
            ))}
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </MemoryRouter>
      </QueryClientProvider>,
    ),
  };
}
