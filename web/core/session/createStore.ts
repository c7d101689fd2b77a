// Page-wide state: zustand stores that plain code drives through getState/setState/subscribe and
// components read through the store itself used as a hook with a selector.
import { createWithEqualityFn, type UseBoundStoreWithEqualityFn } from "zustand/traditional";
import type { StateCreator, StoreApi } from "zustand/vanilla";

export type { StoreApi };
export type StoreBuilder<T> = StateCreator<T>;
export type UseStore<T> = UseBoundStoreWithEqualityFn<StoreApi<T>>;

// Selections are compared by identity and kept while the state object stays the same, so a
// selector that builds a new object draws again only when the state changes, and never loops.
export function createStore<T>(builder: StoreBuilder<T>): UseStore<T> {
  return createWithEqualityFn<T>()(builder, Object.is);
}
