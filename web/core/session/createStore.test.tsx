import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { createStore } from "./createStore";

interface Counter {
  count: number;
  label: string;
  nested: { a: number; b?: number };
  bump: () => void;
}

function counter() {
  return createStore<Counter>((set, get) => ({
    count: 0,
    label: "x",
    nested: { a: 1, b: 2 },
    bump: () => set({ count: get().count + 1 }),
  }));
}

describe("createStore", () => {
  it("merges one level deep and tells every subscriber once, in order, with new and previous state", () => {
    const store = counter();
    const initial = store.getState();
    const heard: string[] = [];
    store.subscribe((next, prev) => heard.push(`first ${prev.count}->${next.count}`));
    store.subscribe((next, prev) => heard.push(`second ${prev.nested.b}->${String(next.nested.b)}`));

    store.setState({ count: 5, nested: { a: 3 } });

    expect(store.getState()).toMatchObject({ count: 5, label: "x", nested: { a: 3 } });
    expect(store.getState().nested.b).toBeUndefined();
    expect(store.getState().bump).toBe(initial.bump);
    expect(heard).toEqual(["first 0->5", "second 2->undefined"]);
    expect(store.getInitialState()).toBe(initial);
    expect(initial.count).toBe(0);
  });

  it.each([
    ["the same object", (s: Counter) => s, false],
    ["a function giving the same object", (s: Counter) => () => s, false],
    ["an empty change", () => ({}), true],
  ])("setting %s notifies only when the state is a new object", (_, change, notifies) => {
    const store = counter();
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getState();
    store.setState(change(before) as Partial<Counter>);
    expect(listener).toHaveBeenCalledTimes(notifies ? 1 : 0);
    expect(store.getState() === before).toBe(!notifies);
  });

  it("replaces the whole state with the replace flag or a value that is not an object", () => {
    const store = counter();
    const whole = { count: 9, label: "y", nested: { a: 0 }, bump: () => {} };
    store.setState(whole, true);
    expect(store.getState()).toBe(whole);

    const loose = createStore<{ v: number } | number>(() => ({ v: 1 }));
    loose.setState(7);
    expect(loose.getState()).toBe(7);
  });

  it("an unsubscribed listener hears nothing more", () => {
    const store = counter();
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    store.getState().bump();
    stop();
    store.getState().bump();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("draws a component again only when its selected value changes", () => {
    const store = counter();
    let labelRenders = 0;
    let wholeRenders = 0;
    function Label() {
      labelRenders++;
      return <span>{store((s) => s.label)}</span>;
    }
    function Whole() {
      wholeRenders++;
      const state = store();
      return <span>{state.count}</span>;
    }
    // a selector that builds a new object every time must not loop
    function Pair() {
      const pair = store((s) => ({ c: s.count }));
      return <span>{`pair ${pair.c}`}</span>;
    }
    const view = render(
      <>
        <Label />
        <Whole />
        <Pair />
      </>,
    );
    expect(view.container.textContent).toBe("x0pair 0");

    act(() => store.getState().bump());
    expect(view.container.textContent).toBe("x1pair 1");
    expect(labelRenders).toBe(1);
    expect(wholeRenders).toBe(2);

    act(() => store.setState({ label: "z" }));
    expect(view.container.textContent).toBe("z1pair 1");
    expect(labelRenders).toBe(2);
  });
});
