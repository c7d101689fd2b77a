// Test helpers of the profile screens: a fake API client in the real session store, a profile
// record to vary, and a router that shows where a click went.
import { QueryClient, QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { vi } from "vitest";

import type { ApiClient, Comment, FriendAddResult, PublicProfile } from "../../core/api";
import { AuthStore } from "../../core/session";
import { toastList } from "../../ui/toast";
import { ProfileScreen } from "./ProfileScreen";

export function fakeApi() {
  return {
    users: {
      profile: vi.fn<(username: string) => Promise<PublicProfile>>(),
      comments: vi.fn<(username: string, before?: string | null) => Promise<Comment[]>>(async () => []),
      addComment: vi.fn<(username: string, text: string) => Promise<void>>(async () => {}),
      deleteComment: vi.fn<(username: string, id: string) => Promise<void>>(async () => {}),
    },
    friends: {
      add: vi.fn<(username: string) => Promise<FriendAddResult>>(async () => ({ status: "pending" })),
      accept: vi.fn<(id: string) => Promise<void>>(async () => {}),
    },
  };
}

export type FakeApi = ReturnType<typeof fakeApi>;

export function useFakeApi(): FakeApi {
  const api = fakeApi();
  AuthStore.setState({ api: api as unknown as ApiClient });
  return api;
}

export function profile(changes: Partial<PublicProfile> = {}): PublicProfile {
  return {
    id: "u2",
    username: "Boris",
    display_name: "Борис",
    avatar_url: null,
    real_name: "",
    country: "",
    bio: "",
    created_at: "2023-03-14T10:00:00Z",
    level: 3,
    xp: 250,
    xp_level_start: 200,
    xp_next_level: 400,
    relationship: { is_self: false, is_friend: false, request_received: false, request_sent: false },
    private: false,
    privacy: { profile: "public" },
    games_private: false,
    inventory_private: false,
    can_comment: true,
    background: null,
    showcase: null,
    recent_games: [],
    achievements: [],
    badges: [],
    counts: { games: 0, achievements: 0, items: 0, friends: 0 },
    games: [],
    friends: [],
    ...changes,
  };
}

export const rel = {
  self: { is_self: true, is_friend: false, request_received: false, request_sent: false },
  friend: { is_self: false, is_friend: true, request_received: false, request_sent: false },
  received: { is_self: false, is_friend: false, request_received: true, request_sent: false },
  sent: { is_self: false, is_friend: false, request_received: false, request_sent: true },
  stranger: { is_self: false, is_friend: false, request_received: false, request_sent: false },
};

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

export const where = () => screen.getByTestId("where").textContent;

// Cache answers reach the components at once, also under fake timers.
notifyManager.setScheduler((callback) => callback());

// The page's own cache defaults, so a query that keeps the default retry would be caught.
export function newClient() {
  return new QueryClient({ defaultOptions: { queries: { staleTime: 30_000, retry: 1 } } });
}

export function renderAt(path: string, client: QueryClient = newClient()) {
  const result = render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/u/:username" element={<ProfileScreen />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return { client, ...result };
}

export async function showProfile(p: PublicProfile, api: FakeApi) {
  api.users.profile.mockResolvedValue(p);
  const result = renderAt(`/u/${p.username}`);
  await screen.findByRole("heading", { level: 1 });
  // Let the comments query settle too.
  await act(async () => {});
  return result;
}

let firstToast = 0;
export function markToasts() {
  firstToast = (toastList().at(-1)?.id ?? 0) + 1;
}
export const newToasts = () =>
  toastList()
    .filter((t) => t.id >= firstToast)
    .map((t) => [t.kind, t.title, t.body ?? null]);
