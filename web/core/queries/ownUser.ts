// The signed-in player's record lives in the session store and, as a public profile, in the query
// cache: a fresh record goes to the store and marks the own profile stale, so the profile page shows
// the change the next time it is drawn.
import type { QueryClient } from "@tanstack/react-query";

import type { User } from "../api/records";
import { queryKeys } from "../live/queryKeys";
import { queryClient as pageQueryClient } from "../queryClient";
import { AuthStore } from "../session/authStore";

export function applyOwnUser(user: User, client: QueryClient = pageQueryClient): void {
  AuthStore.getState().setUser(user);
  void client.invalidateQueries({ queryKey: queryKeys.profile(user.username) });
}
