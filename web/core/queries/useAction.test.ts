import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";

import { deferred, type Deferred } from "../games/testing";
import { nextPlayerTurn } from "../session/playerTurn";
import { forgetPlayerActions, useAction, type ActionOptions } from "./useAction";

// What the page does when the signed-in player changes.
function playerChanges() {
  nextPlayerTurn();
  forgetPlayerActions();
}

// A call whose answers the test gives one by one, in any order.
function pendingCalls() {
  const answers: Deferred<string>[] = [];
  const call = vi.fn((value: string) => {
    void value;
    const answer = deferred<string>();
    answers.push(answer);
    return answer.promise;
  });
  return { call, answers };
}

function mount(call: (value: string) => Promise<string>, options: ActionOptions<string, string> = {}) {
  return renderHook(() => useAction(call, options));
}

afterEach(() => playerChanges());

describe("useAction", () => {
  it("calls at once, is busy until the follow-up work is done, then reports the answer", async () => {
    const { call, answers } = pendingCalls();
    const followUp = deferred<void>();
    const onSuccess = vi.fn(() => followUp.promise);
    const onError = vi.fn();
    const { result } = mount(call, { onSuccess, onError });
    expect(result.current).toMatchObject({ busy: false, value: undefined });

    act(() => result.current.run("a"));
    // The call went out in the same turn as the press, and the busy state is drawn before the next.
    expect(call).toHaveBeenCalledExactlyOnceWith("a");
    expect(result.current).toMatchObject({ busy: true, value: "a" });

    await act(async () => answers[0].resolve("done"));
    expect(onSuccess).toHaveBeenCalledExactlyOnceWith("done", "a");
    expect(result.current.busy).toBe(true);
    await act(async () => followUp.resolve());
    expect(result.current).toMatchObject({ busy: false, value: undefined });
    expect(onError).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused call", (): Promise<string> => Promise.reject(new Error("refused")), undefined],
    [
      "a call that throws before it is sent",
      (): Promise<string> => {
        throw new Error("refused");
      },
      undefined,
    ],
    ["failing follow-up work", async () => "ok", () => Promise.reject(new Error("refused"))],
  ])("reports %s as an error and ends busy", async (_name, call, onSuccess) => {
    const onError = vi.fn();
    const onSettled = vi.fn();
    const { result } = mount(call, { onSuccess, onError, onSettled });
    await act(async () => result.current.run("a"));
    expect(onError).toHaveBeenCalledExactlyOnceWith(new Error("refused"), "a");
    expect(onSettled).toHaveBeenCalledExactlyOnceWith("a");
    expect(result.current.busy).toBe(false);
  });

  it("refuses a second run while one is in flight, even before the redraw", async () => {
    const { call, answers } = pendingCalls();
    const { result } = mount(call);
    act(() => {
      result.current.run("a");
      result.current.run("b");
    });
    act(() => result.current.run("c"));
    expect(call.mock.calls).toEqual([["a"]]);

    await act(async () => answers[0].reject(new Error("no")));
    act(() => result.current.run("d"));
    expect(call.mock.calls).toEqual([["a"], ["d"]]);
  });

  it("lets runs overlap when asked; the busy state follows the latest", async () => {
    const { call, answers } = pendingCalls();
    const onSuccess = vi.fn();
    const { result } = mount(call, { overlap: true, onSuccess });
    act(() => result.current.run("a"));
    act(() => result.current.run("b"));
    expect(call.mock.calls).toEqual([["a"], ["b"]]);
    expect(result.current).toMatchObject({ busy: true, value: "b" });

    await act(async () => answers[0].resolve("first"));
    expect(result.current).toMatchObject({ busy: true, value: "b" });
    await act(async () => answers[1].resolve("second"));
    expect(result.current.busy).toBe(false);
    expect(onSuccess.mock.calls).toEqual([
      ["first", "a"],
      ["second", "b"],
    ]);
  });

  it("shares a lock between actions of one key, on any screen, until the holder settles", async () => {
    const { call, answers } = pendingCalls();
    const first = mount(call, { lock: ["send", "a"] });
    const second = mount(call, { lock: ["send", "a"] });
    const otherKey = mount(call, { lock: ["send", "b"] });

    act(() => first.result.current.run("1"));
    act(() => second.result.current.run("2"));
    act(() => otherKey.result.current.run("3"));
    expect(call.mock.calls).toEqual([["1"], ["3"]]);
    // The screen holding the lock went away; the key stays held until its call has settled.
    first.unmount();
    act(() => second.result.current.run("4"));
    expect(call).toHaveBeenCalledTimes(2);

    await act(async () => answers[0].resolve("ok"));
    act(() => second.result.current.run("5"));
    expect(call.mock.calls.map(([value]) => value)).toEqual(["1", "3", "5"]);
  });

  it.each([
    ["answered", (answer: Deferred<string>) => answer.resolve("sent")],
    ["refused", (answer: Deferred<string>) => answer.reject(new Error("401"))],
  ])("runs no follow-up of the previous player's call %s after the player changed", async (_name, settle) => {
    const { call, answers } = pendingCalls();
    const onSuccess = vi.fn();
    const onError = vi.fn();
    const onSettled = vi.fn();
    const { result } = mount(call, { onSuccess, onError, onSettled });
    act(() => result.current.run("alice's text"));
    playerChanges();
    await act(async () => settle(answers[0]));
    expect([onSuccess, onError, onSettled].map((f) => f.mock.calls.length)).toEqual([0, 0, 0]);
    expect(result.current.busy).toBe(false);

    // The next player's own run has its follow-ups.
    act(() => result.current.run("carol's text"));
    await act(async () => answers[1].resolve("sent"));
    expect(onSuccess).toHaveBeenCalledExactlyOnceWith("sent", "carol's text");
  });

  it("gives a call that signs a player in its follow-ups for that player", async () => {
    const onSuccess = vi.fn();
    const signIn = async () => {
      playerChanges();
      return "in";
    };
    const { result } = renderHook(() => useAction(signIn, { signsIn: true, onSuccess }));
    await act(async () => result.current.run(undefined));
    expect(onSuccess).toHaveBeenCalledOnce();
  });

  it("frees the locks for a new player; the previous player's late answer leaves the new holder alone", async () => {
    const { call, answers } = pendingCalls();
    const before = mount(call, { lock: ["password"] });
    const after = mount(call, { lock: ["password"] });
    const third = mount(call, { lock: ["password"] });

    act(() => before.result.current.run("old"));
    playerChanges();
    act(() => after.result.current.run("new"));
    await act(async () => answers[0].resolve("late"));
    act(() => third.result.current.run("again"));
    expect(call.mock.calls).toEqual([["old"], ["new"]]);
  });
});
