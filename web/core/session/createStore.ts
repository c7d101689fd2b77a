// Page-wide state: a tiny store that plain code drives through getState/setState/subscribe and
// components read through the store itself used as a hook with a selector.
import { useRef, useSyncExternalStore } from "react";

export type Listener<T> = (state: T, previous: T) => void;

export type SetState<T> = (change: Partial<T> | T | ((state: T) => Partial<T> | T), replace?: boolean) => void;

export interface StoreApi<T> {
  getState: () => T;
  getInitialState: () => T;
  setState: SetState<T>;
  subscribe: (listener: Listener<T>) => () => void;
}

export type StoreBuilder<T> = (set: SetState<T>, get: () => T, store: StoreApi<T>) => T;

export interface UseStore<T> extends StoreApi<T> {
  (): T;
  <U>(selector: (state: T) => U): U;
}

const whole = <T,>(state: T): T => state;

interface Selection<T> {
  state: T;
  selector: (state: T) => unknown;
  value: unknown;
}

export function createStore<T>(builder: StoreBuilder<T>): UseStore<T> {
  let state: T;
  let initial: T;
  const listeners = new Set<Listener<T>>();

  const getState = () => state;
  const getInitialState = () => initial;

  const setState: SetState<T> = (change, replace) => {
    const value = typeof change === "function" ? (change as (current: T) => Partial<T> | T)(state) : change;
    if (Object.is(value, state)) return;
    const previous = state;
    state =
      replace || typeof value !== "object" || value === null ? (value as T) : Object.assign({}, state, value);
    for (const listener of listeners) listener(state, previous);
  };

  const subscribe = (listener: Listener<T>) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };

  function useStore<U>(selector?: (state: T) => U): U {
    const select = (selector ?? whole) as (state: T) => U;
    // Keeps the selected value while neither the state nor the selector changed, so a selector
    // that builds a new object does not make React read a "changed" snapshot on every call.
    const last = useRef<Selection<T> | null>(null);
    const snapshot = () => {
      const current = state;
      const memo = last.current;
      if (memo && memo.state === current && memo.selector === select) return memo.value as U;
      const value = select(current);
      last.current = { state: current, selector: select, value };
      return value;
    };
    return useSyncExternalStore(subscribe, snapshot, snapshot);
  }

  const store = Object.assign(useStore, { getState, getInitialState, setState, subscribe }) as UseStore<T>;
  initial = state = builder(setState, getState, store);
  return store;
}
