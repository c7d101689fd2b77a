// Test helpers of the inventory, trades and wallet screens: sample records, the session store
// with a fake client, and a render with its own query cache and a router.
import type { ReactElement } from "react";
import type { DefaultOptions } from "@tanstack/react-query";

import type { ApiClient, InventoryItem, ItemDef, User } from "../../core/api";
import { AuthStore } from "../../core/session";
import { def, renderWithApp } from "../economy/testing";

export function copy(
  id: string,
  defChanges: Partial<ItemDef> = {},
  changes: Partial<InventoryItem> = {},
): InventoryItem {
  return {
    id,
    def: def({ description: null, ...defChanges }),
    listing_id: null,
    tradable_after: null,
    acquired_at: "2024-05-01T10:00:00Z",
    ...changes,
  };
}

export function signIn(api: object, user: Partial<User> = {}) {
  AuthStore.setState({
    api: api as unknown as ApiClient,
    user: { id: "u1", username: "anna_k", display_name: "Анна", profile_background_id: null, ...user } as User,
  });
}

export function signOut() {
  AuthStore.setState(AuthStore.getInitialState(), true);
}

/** Renders `ui` at `path`, matched by `route`; the current path is in the "location" test id. */
export function renderAt(ui: ReactElement, path: string, route: string, queries?: DefaultOptions["queries"]) {
  return renderWithApp(ui, path, route, queries);
}

export { lastToast } from "../economy/testing";
