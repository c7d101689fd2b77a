// Test helpers of the inventory, trades and wallet screens: sample records, the session store
// with a fake client, and a render with its own query cache and a router.
import type { ReactElement } from "react";
import type { DefaultOptions } from "@tanstack/react-query";

import type { ApiClient, InventoryItem, ItemDef, User } from "../../core/api";
import { AuthStore } from "../../core/session";
import { renderWithApp } from "../economy/testing";

export function itemDef(changes: Partial<ItemDef> = {}): ItemDef {
  return {
    id: "d1",
    name: "Медный шлем",
    description: null,
    type: "cosmetic",
    rarity: "rare",
    icon_url: null,
    game: { slug: "demo", title: "Демо" },
    tradable: true,
    marketable: true,
    tags: [],
    ...changes,
  };
}

export function copy(id: string, def: Partial<ItemDef> = {}, changes: Partial<InventoryItem> = {}): InventoryItem {
  return {
    id,
    def: itemDef(def),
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
