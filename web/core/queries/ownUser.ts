// The signed-in player's record lives in the session store and, as a public profile, in the query
// cache: a fresh record goes to the store and marks the own profile stale, so the profile page shows
// the change the next time it is drawn.
import type { QueryClient } from "@tanstack/react-query";

import type { User } from "../api/records";
import { queryKeys } from "./queryKeys";
import { queryClient as pageQueryClient } from "../queryClient";
import { AuthStore, type AuthState } from "../session/authStore";
import type { StoreApi } from "../session/createStore";

// An answer that comes back after a sign-out or a switch of account belongs to a player who is no
// longer here: it must not bring that player's record back into the page.
export function applyOwnUser(
  user: User,
  client: QueryClient = pageQueryClient,
  auth: StoreApi<AuthState> = AuthStore,
): void {
  if (auth.getState().user?.id !== user.id) return;
  auth.getState().setUser(user);
  void client.invalidateQueries({ queryKey: queryKeys.profile(user.username) });
}
