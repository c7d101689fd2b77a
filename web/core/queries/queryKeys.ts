// Every query key of the page. The platform names the same keys in its "invalidate" messages, so
// the first element of each key is a fixed kebab-case name and never a parameter.
import type { QueryKey } from "@tanstack/react-query";

import { queryClient } from "../queryClient";

export const queryKeys = {
  appInfo: () => ["app-info"] as const,
  providers: (baseUrl: string) => ["providers", baseUrl] as const,
  limits: () => ["limits"] as const,
  sessions: () => ["sessions"] as const,
  myApps: () => ["my-apps"] as const,
  userSearch: (text: string) => ["user-search", text] as const,
  profile: (username: string) => ["profile", username.toLowerCase()] as const,
  profileComments: (username: string) => ["profile-comments", username.toLowerCase()] as const,
  friends: () => ["friends"] as const,
  friendRequests: () => ["friend-requests"] as const,
  conversations: () => ["conversations"] as const,
  messages: (userId: string) => ["messages", userId] as const,
  newsHome: () => ["news", "home"] as const,
  newsAll: () => ["news", "all"] as const,
  newsGame: (slug: string) => ["news", "game", slug] as const,
  newsItem: (slug: string) => ["news-item", slug] as const,
  events: () => ["events"] as const,
  eventsAll: () => ["events", "all"] as const,
  streams: () => ["streams"] as const,
  games: () => ["games"] as const,
  game: (slug: string) => ["game", slug] as const,
  library: () => ["library"] as const,
  inventory: () => ["inventory"] as const,
  userInventory: (username: string) => ["inventory", "user", username] as const,
  wallet: () => ["wallet"] as const,
  walletHistory: () => ["wallet", "history"] as const,
  marketItems: (search: string, game: string, rarity: string, sort: string) =>
    ["market", "items", search, game, rarity, sort] as const,
  marketItem: (definitionId: string) => ["market-item", definitionId] as const,
  marketMy: () => ["market-my"] as const,
  trades: () => ["trades"] as const,
};

// The invalidations under way, by key: one that comes while its key's refetch runs asks for one
// more round after it instead of a refetch of its own.
const running = new Map<string, { again: boolean; done: Promise<void> }>();

// Marks stale every cached entry whose key begins with the elements of `key` (all entries when
// no key is given); the entries a shown screen uses are fetched again at once. However many come
// while that refetch runs, they cost one more refetch after it: a storm of live messages costs a
// bounded number of requests per key.
export function invalidateKey(key?: QueryKey): Promise<void> {
  const id = key === undefined ? "" : JSON.stringify(key);
  const current = running.get(id);
  if (current) {
    current.again = true;
    return current.done;
  }
  const filters = key === undefined ? undefined : { queryKey: key };
  const entry = { again: false, done: Promise.resolve() };
  running.set(id, entry);
  entry.done = (async () => {
    try {
      do {
        entry.again = false;
        await queryClient.invalidateQueries(filters);
      } while (entry.again);
    } finally {
      running.delete(id);
    }
  })();
  return entry.done;
}

function isKey(value: unknown): value is QueryKey {
  return Array.isArray(value) && value.every((part) => typeof part === "string" || typeof part === "number");
}

// The keys of a server's "invalidate" message. A key that is not a list of texts and numbers is
// skipped: it could never name an entry, and the cache's matcher expects a list.
export function invalidateKeys(keys: unknown): void {
  if (!Array.isArray(keys)) return;
  for (const key of keys) if (isKey(key)) void invalidateKey(key);
}
