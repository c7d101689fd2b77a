// The friend lists as every screen reads them; the same keys feed the sidebar badge, the chat
// list, the search and the trade screen, so the fetchers live in one place.
import type { QueryClient } from "@tanstack/react-query";

import type { ApiClient } from "../../core/api";
import { queryKeys } from "../../core/live";
import { queryClient as pageQueryClient } from "../../core/queryClient";

export function friendsQuery(api: ApiClient) {
  return { queryKey: queryKeys.friends(), queryFn: () => api.friends.list() };
}

export function friendRequestsQuery(api: ApiClient) {
  return { queryKey: queryKeys.friendRequests(), queryFn: () => api.friends.requests() };
}

/** Marks both friend lists stale after a friend action, so every screen showing them refetches. */
export function invalidateFriendQueries(client: QueryClient = pageQueryClient): Promise<void> {
  return Promise.all([
    client.invalidateQueries({ queryKey: queryKeys.friends() }),
    client.invalidateQueries({ queryKey: queryKeys.friendRequests() }),
  ]).then(() => undefined);
}
