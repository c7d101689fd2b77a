// The friend lists. The same keys feed the sidebar badge, the chat list, the search and the trade
// screen.
import { queryOptions, type QueryClient } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";
import { queryClient as pageQueryClient } from "../queryClient";

export function friendsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.friends(), queryFn: () => api.friends.list() });
}

export function friendRequestsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.friendRequests(), queryFn: () => api.friends.requests() });
}

/** Marks both friend lists stale after a friend action, so every screen showing them refetches. */
export function invalidateFriendQueries(client: QueryClient = pageQueryClient): Promise<void> {
  return Promise.all([
    client.invalidateQueries({ queryKey: queryKeys.friends() }),
    client.invalidateQueries({ queryKey: queryKeys.friendRequests() }),
  ]).then(() => undefined);
}
