// Test helpers of the account screen: the real session store holding a fake API client.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider, useQuery } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useParams } from "react-router";
import { vi } from "vitest";

import type {
  ApiClient,
  InventoryItem,
  LibraryGame,
  LinkedApps,
  Limits,
  PublicProfile,
  Session,
  User,
  UserChanges,
} from "../../core/api";
import { profileQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { toastList } from "../../ui/toast";

export function sampleUser(changes: Partial<User> = {}): User {
  return {
    id: "u1",
    username: "anna_k",
    display_name: "Анна Ким",
    avatar_url: null,
    email: "anna@example.test",
    email_verified: true,
    has_password: true,
    role: "user",
    created_at: "2024-03-05T10:00:00Z",
    bio: "",
    real_name: "",
    country: "",
    showcase: null,
    profile_background_id: null,
    privacy_profile: "public",
    privacy_games: "friends",
    privacy_inventory: "private",
    comments_policy: "everyone",
    ...changes,
  };
}

export function item(id: string, type = "collectible", extra: Partial<InventoryItem["def"]> = {}): InventoryItem {
  return {
    id,
    acquired_at: "2024-01-01T00:00:00Z",
    def: {
      id: `def-${id}`,
      name: `Предмет ${id}`,
      type,
      rarity: "common",
      tradable: true,
      marketable: true,
      tags: [],
      ...extra,
    },
  };
}

export function fakeApi() {
  return {
    baseUrl: "http://127.0.0.1:8787",
    limits: vi.fn(async (): Promise<Limits> => ({ image_bytes: 5 * 1024 * 1024 })),
    games: { library: vi.fn(async (): Promise<LibraryGame[]> => []) },
    inventory: {
      mine: vi.fn(async (): Promise<InventoryItem[]> => []),
      setBackground: vi.fn(async (_id: string): Promise<void> => {}),
      clearBackground: vi.fn(async (): Promise<void> => {}),
    },
    users: {
      me: vi.fn(async (): Promise<User> => sampleUser()),
      update: vi.fn(
        async (changes: UserChanges): Promise<User> => ({ ...AuthStore.getState().user!, ...changes }) as User,
      ),
      uploadAvatar: vi.fn(async (_file: Blob): Promise<User> =>
        sampleUser({ avatar_url: "http://127.0.0.1:8787/a.png" }),
      ),
      changePassword: vi.fn(async (_current: string | null, _next: string): Promise<void> => {}),
      sessions: vi.fn(async (): Promise<Session[]> => []),
      revokeSession: vi.fn(async (_id: string): Promise<void> => {}),
      profile: vi.fn(
        async (username: string): Promise<PublicProfile> => ({ username, display_name: "С сервера" }) as PublicProfile,
      ),
      apps: vi.fn(async (): Promise<LinkedApps> => ({
        linked: [],
        clients: [],
        music: { tracks: 0, playlists: 0 },
        pelmoran: null,
      })),
    },
    content: { launcherDownloadUrl: () => "http://127.0.0.1:8787/v1/launcher/download" },
  };
}

export type FakeApi = ReturnType<typeof fakeApi>;

export function signIn(user: User, api: FakeApi = fakeApi()) {
  const logout = vi.fn(async () => {});
  AuthStore.setState({ api: api as unknown as ApiClient, user, status: "authenticated", logout });
  return { api, logout };
}

// The profile page as far as these tests need it: the route's name and the cached profile's name.
function ProfileProbe() {
  const username = useParams().username ?? "";
  const api = AuthStore((s) => s.api);
  const { data } = useQuery(profileQuery(api, username));
  return (
    <>
      <div data-testid="profile-route">{username}</div>
      <div data-testid="profile-name">{data?.display_name}</div>
    </>
  );
}

// `staleTime` as the page has it makes a cached answer count as fresh.
export function renderScreen(ui: ReactElement, { staleTime = 0 } = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime } } });
  const view = render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/account"]}>
        <Routes>
          <Route path="/account" element={ui} />
          <Route path="/u/:username" element={<ProfileProbe />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return { ...view, client };
}

// Toasts raised since the last call of `markToasts`, as [kind, title, body].
let firstToast = 0;
export function markToasts() {
  firstToast = (toastList().at(-1)?.id ?? 0) + 1;
}
export function newToasts() {
  return toastList()
    .filter((t) => t.id >= firstToast)
    .map((t) => [t.kind, t.title, t.body ?? null]);
}
