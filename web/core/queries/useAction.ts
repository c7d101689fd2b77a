// A write of the page: a direct call of the platform, then the follow-up cache work (invalidation
// or a direct cache write) in `onSuccess`. The busy state and the in-flight guard live here, so no
// screen keeps a busy flag of its own. The follow-ups belong to the player who started the write:
// an answer that lands after the player changed writes, shows and opens nothing.
import { useCallback, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";

import { takePlayerTurn } from "../session/playerTurn";

export interface ActionOptions<T, V> {
  /** After a successful call; the action stays busy until a returned promise settles, and a
   *  failure here is reported like a failed call. */
  onSuccess?: (answer: T, value: V) => unknown;
  onError?: (error: unknown, value: V) => void;
  /** After either outcome, before the busy state ends. */
  onSettled?: (value: V) => void;
  /** Runs may overlap: for controls without a busy state, which may be pressed again at once. */
  overlap?: boolean;
  /** A guard shared by every action that names the same key, on any screen: while one of them is
   *  in flight the others refuse to run. */
  lock?: readonly unknown[];
  /** The call itself signs a player in: its follow-ups belong to the player it leaves signed in. */
  signsIn?: boolean;
}

export interface Action<V> {
  run: (value: V) => void;
  /** The latest run is in flight. */
  busy: boolean;
  /** What the latest run was given, while it is in flight. */
  value: V | undefined;
}

interface RunState<V> {
  busy: boolean;
  value: V | undefined;
}

// The run state lives outside React's state queue, like the cache's own entries: a change is drawn
// in the same turn, also when it comes with an answer rather than a press.
function runStore<V>() {
  let state: RunState<V> = { busy: false, value: undefined };
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(next: RunState<V>) {
      state = next;
      for (const listener of listeners) listener();
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

// Shared keys in flight, each with the token of the run that holds it.
const heldLocks = new Map<string, object>();

/** A new player starts with nothing held. (The previous player's runs still in flight lose their
 *  follow-ups with the player's turn.) */
export function forgetPlayerActions(): void {
  heldLocks.clear();
}

export function useAction<T, V = void>(call: (value: V) => Promise<T>, options: ActionOptions<T, V> = {}): Action<V> {
  const latest = useRef({ call, options });
  useLayoutEffect(() => {
    latest.current = { call, options };
  });
  // Refs, not state: a second Enter before the redraw must already see the first run.
  const inFlight = useRef(0);
  const lastRun = useRef(0);
  const [store] = useState(runStore<V>);
  const state = useSyncExternalStore(store.subscribe, store.get, store.get);

  const run = useCallback(
    (value: V) => {
      const { call, options } = latest.current;
      if (!options.overlap && inFlight.current > 0) return;
      const lockKey = options.lock ? JSON.stringify(options.lock) : null;
      if (lockKey !== null && heldLocks.has(lockKey)) return;
      const token = {};
      if (lockKey !== null) heldLocks.set(lockKey, token);
      const id = ++lastRun.current;
      let turn = takePlayerTurn();
      const samePlayer = () => turn.current();
      inFlight.current += 1;
      store.set({ busy: true, value });

      void (async () => {
        try {
          const answer = await call(value);
          if (options.signsIn) turn = takePlayerTurn();
          if (samePlayer()) await latest.current.options.onSuccess?.(answer, value);
        } catch (error) {
          if (samePlayer()) latest.current.options.onError?.(error, value);
        } finally {
          if (samePlayer()) latest.current.options.onSettled?.(value);
          inFlight.current -= 1;
          if (lockKey !== null && heldLocks.get(lockKey) === token) heldLocks.delete(lockKey);
          // An earlier run ending later leaves the latest run's busy state alone.
          if (id === lastRun.current) store.set({ busy: false, value: undefined });
        }
      })();
    },
    [store],
  );

  return { run, busy: state.busy, value: state.value };
}
