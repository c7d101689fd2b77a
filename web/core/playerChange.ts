// What the page holds for the signed-in player goes with the player: after a sign-out, or when
// another account signs in, nothing of the previous player may show or be acted on.
import type { QueryClient } from "@tanstack/react-query";

import { forgetQueuedUpdates } from "./games";
import { forgetPlayerActions } from "./queries/useAction";
import { AuthStore, nextPlayerTurn } from "./session";
import type { AuthState, StoreApi } from "./session";
import { clearToasts } from "../ui/toast";

// Runs inside the store update that changes the player, before anything is drawn for the next.
export function forgetPlayerOnChange(queries: QueryClient, auth: StoreApi<AuthState> = AuthStore): () => void {
  return auth.subscribe((state, previous) => {
    const was = previous.user?.id ?? null;
    const now = state.user?.id ?? null;
    if (now === was) return;
    // Whatever still waits for an answer on the previous player's behalf ends there.
    nextPlayerTurn();
    // On a sign-in too: a late answer of the previous player's calls may have landed meanwhile.
    queries.clear();
    forgetPlayerActions();
    if (was === null) return;
    clearToasts();
    forgetQueuedUpdates();
  });
}
