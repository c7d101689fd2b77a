import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";

import { Button } from "./Button";
import { Modal } from "./Modal";
import { TooltipHost } from "./TooltipHost";

// What the game page's bar does: one button whose tip and state follow the game.
function Bar() {
  const [running, setRunning] = useState(true);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  return (
    <>
      {running ? (
        <Button data-tip="Закрыть игру (как крестиком окна)" onClick={() => setRunning(false)}>
          Закрыть игру
        </Button>
      ) : (
        <Button>Играть</Button>
      )}
      <Button data-tip="Проверить файлы" aria-label="Проверить файлы" disabled={busy} />
      <Button data-tip="Удалить" aria-label="Удалить" />
      <button onClick={() => setBusy(true)}>занять</button>
      <button onClick={() => setAsking(true)}>спросить</button>
      {asking ? <Modal title="Удалить игру?" onClose={() => setAsking(false)} /> : null}
    </>
  );
}

// jsdom lays nothing out: the pointer is over the element it last moved onto, unless a dialog's
// backdrop covers the window.
let pointed: Element | null = null;
beforeEach(() => {
  vi.useFakeTimers();
  document.elementFromPoint = () => document.querySelector(".modal-backdrop") ?? pointed;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function hover(element: Element) {
  pointed = element;
  fireEvent.pointerMove(element, { clientX: 10, clientY: 10 });
  act(() => vi.advanceTimersByTime(500));
}

const tip = () => screen.queryByRole("tooltip")?.textContent ?? null;
// State changes that come from outside, not from the pointer: a game exit, a busy mark, a dialog.
// The tip looks again once the page has changed (a mutation observer's turn comes after it).
const click = (name: string) => act(async () => screen.getByRole("button", { name }).click());

describe("TooltipHost", () => {
  it("shows the tip of the control under the pointer after a moment, and none without one", () => {
    render(
      <>
        <Bar />
        <TooltipHost />
      </>,
    );
    const remove = screen.getByRole("button", { name: "Удалить" });
    pointed = remove;
    fireEvent.pointerMove(remove, { clientX: 10, clientY: 10 });
    act(() => vi.advanceTimersByTime(499));
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(tip()).toBe("Удалить");

    hover(screen.getByRole("button", { name: "занять" }));
    expect(tip()).toBeNull();
  });

  it.each([
    ["replaced", "Закрыть игру", "Закрыть игру"],
    ["disabled", "Проверить файлы", "занять"],
    ["covered by a dialog", "Удалить", "спросить"],
  ])("goes when its control is %s", async (_, control, change) => {
    render(
      <>
        <Bar />
        <TooltipHost />
      </>,
    );
    hover(screen.getByRole("button", { name: control }));
    expect(tip()).not.toBeNull();

    await click(change);

    expect(tip()).toBeNull();
  });
  it("shows the tip of a control the keyboard moves to, not of one a press focuses, and hides it when the focus leaves", () => {
    render(
      <>
        <Bar />
        <TooltipHost />
      </>,
    );
    const remove = screen.getByRole("button", { name: "Удалить" });
    const check = screen.getByRole("button", { name: "Проверить файлы" });
    fireEvent.keyDown(document.body, { key: "Tab" });
    act(() => check.focus());
    act(() => vi.advanceTimersByTime(500));
    expect(tip()).toBe("Проверить файлы");
    fireEvent.keyDown(check, { key: "Tab" });
    act(() => remove.focus());
    act(() => vi.advanceTimersByTime(500));
    expect(tip()).toBe("Удалить");
    act(() => remove.blur());
    expect(tip()).toBeNull();

    fireEvent.pointerDown(check);
    act(() => check.focus());
    act(() => vi.advanceTimersByTime(500));
    expect(tip()).toBeNull();
  });
});
