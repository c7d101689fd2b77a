import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";

const native = vi.hoisted(() => ({
  handlers: new Map<string, (payload: unknown) => void>(),
  invoke: vi.fn<(command: string, args?: unknown) => Promise<unknown>>(),
  unlisten: vi.fn(),
}));

vi.mock("../core/nativeBridge", () => ({
  invokeNative: native.invoke,
  listenNative: (event: string, handler: (payload: unknown) => void) => {
    native.handlers.set(event, handler);
    return Promise.resolve(native.unlisten);
  },
}));

import { NotifyWindow } from "./NotifyWindow";

// The colour as the DOM writes it back, to compare with what a style holds.
function rgb(hex: string): string {
  const probe = document.createElement("div");
  probe.style.color = hex;
  return probe.style.color;
}

const idleCalls = () => native.invoke.mock.calls.filter(([command]) => command === "popup_idle").length;

function open() {
  const view = render(<NotifyWindow />);
  const send = (card: unknown) => act(() => native.handlers.get("popup")!(card));
  const cards = () => Array.from(view.container.querySelectorAll<HTMLElement>("[data-card-id]"));
  const ids = () => cards().map((c) => Number(c.dataset.cardId));
  const tick = (ms: number) => act(() => vi.advanceTimersByTime(ms));
  return { ...view, send, cards, ids, tick };
}

const card = (title: string, extra: object = {}) => ({ title, body: "теперь в сети", kind: "online", ...extra });

beforeEach(() => {
  vi.useFakeTimers();
  native.handlers.clear();
  native.invoke.mockReset().mockResolvedValue(null);
  native.unlisten.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("NotifyWindow list", () => {
  it("subscribes to popup and reports idle at once when it loads", () => {
    open();
    expect([...native.handlers.keys()]).toEqual(["popup"]);
    expect(native.invoke.mock.calls).toEqual([["popup_idle"]]);
  });

  it("keeps three cards: a fourth within six seconds drops the first at once, the newest lowest", () => {
    const page = open();
    page.send(card("Аня"));
    page.tick(1000);
    page.send(card("Борис"));
    page.tick(1000);
    page.send(card("Вера"));
    expect(page.ids()).toEqual([1, 2, 3]);
    page.tick(1000);
    page.send(card("Глеб"));
    expect(page.ids()).toEqual([2, 3, 4]);
    expect(page.cards().map((c) => c.textContent)).toEqual([
      "ББористеперь в сети",
      "ВВератеперь в сети",
      "ГГлебтеперь в сети",
    ]);
    // The dropped card's own timers find nothing: at 6000 and 6400 ms after it nothing changes.
    page.tick(3000);
    expect(page.ids()).toEqual([2, 3, 4]);
    expect(page.cards().every((c) => c.style.opacity === "1")).toBe(true);
    page.tick(400);
    expect(page.ids()).toEqual([2, 3, 4]);
    expect(idleCalls()).toBe(1);
  });

  it("lets a card leave at 6000 ms and removes it at 6400 ms", () => {
    const page = open();
    page.send(card("Аня"));
    const [shown] = page.cards();
    expect([shown.style.opacity, shown.style.transform]).toEqual(["1", "translateX(0)"]);
    page.tick(5999);
    expect(shown.style.opacity).toBe("1");
    page.tick(1);
    expect([shown.style.opacity, shown.style.transform]).toEqual(["0", "translateX(24px)"]);
    expect(shown.style.transition).toBe("opacity 0.35s, transform 0.35s");
    page.tick(399);
    expect(page.ids()).toEqual([1]);
    page.tick(1);
    expect(page.ids()).toEqual([]);
  });

  it("hides the window again 6400 ms after the last card arrived, not before", () => {
    const page = open();
    page.send(card("Аня"));
    page.tick(3000);
    page.send(card("Борис"));
    page.tick(6399);
    expect(page.ids()).toEqual([2]);
    expect(idleCalls()).toBe(1);
    page.tick(1);
    expect(page.ids()).toEqual([]);
    expect(idleCalls()).toBe(2);
    // The counter goes on for the life of the page.
    page.send(card("Вера"));
    expect(page.ids()).toEqual([3]);
  });

  it.each([
    ["null", null],
    ["a text", "просто текст"],
    ["a card without a title", { body: "b", kind: "item" }],
  ])("draws nothing for %s and lets the window go", (_name, payload) => {
    const page = open();
    page.send(payload);
    expect(page.cards()).toEqual([]);
    expect(idleCalls()).toBe(2);
    // With a card shown it is ignored and the window stays.
    page.send(card("Аня"));
    page.send(payload);
    expect(page.ids()).toEqual([1]);
    expect(idleCalls()).toBe(2);
  });

  it("ignores a refused popup_idle", async () => {
    native.invoke.mockRejectedValue("window system gone");
    const page = open();
    page.send(card("Аня"));
    page.tick(6400);
    await act(async () => {});
    expect(page.ids()).toEqual([]);
    expect(idleCalls()).toBe(2);
  });

  it("unsubscribes and stops its timers when removed", async () => {
    const page = open();
    page.send(card("Аня"));
    page.unmount();
    await act(async () => {});
    expect(native.unlisten).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("NotifyWindow card look", () => {
  const parts = (element: HTMLElement) => {
    const [, picture, text] = Array.from(element.children) as HTMLElement[];
    return { picture, lines: Array.from(text.children) as HTMLElement[] };
  };

  it("draws an orange tile with the title's first letter in upper case when there is no picture", () => {
    const page = open();
    page.send({ title: "ёжик", body: "привет", kind: "message" });
    const { picture, lines } = parts(page.cards()[0]);
    expect(picture.tagName).toBe("DIV");
    expect(picture.textContent).toBe("Ё");
    expect(picture.style.background).toBe(rgb("#e5732e"));
    expect([picture.style.width, picture.style.height, picture.style.borderRadius]).toEqual(["52px", "52px", "14px"]);
    expect([
      picture.style.fontFamily.startsWith('"Chakra Petch"'),
      picture.style.fontWeight,
      picture.style.fontSize,
    ]).toEqual([true, "700", "22px"]);
    expect(picture.style.boxShadow).toBe("0 0 0 2px #f08a47");
    expect(lines.map((l) => l.textContent)).toEqual(["ёжик", "привет"]);
  });

  it("shows the picture cropped to fill, ringed in the kind's colour", () => {
    const page = open();
    page.send({ title: "Аня", body: "Новый предмет", kind: "item", avatar_url: "https://cdn.test/a.png" });
    const { picture } = parts(page.cards()[0]);
    expect(picture.tagName).toBe("IMG");
    expect(picture.getAttribute("src")).toBe("https://cdn.test/a.png");
    expect(picture.style.objectFit).toBe("cover");
    expect(picture.style.boxShadow).toBe("0 0 0 2px #e5a23e");
  });

  it('lays out a game card as title, "сейчас играет в", then the game in the accent colour', () => {
    const page = open();
    page.send({ title: "Аня", body: "Starfall", kind: "game" });
    const { picture, lines } = parts(page.cards()[0]);
    expect(lines.map((l) => l.textContent)).toEqual(["Аня", "сейчас играет в", "Starfall"]);
    expect(lines[0].style.textOverflow).toBe("ellipsis");
    expect(lines[1].style.color).toBe(rgb("#cfc4ba"));
    expect([lines[2].style.color, lines[2].style.fontSize, lines[2].style.fontWeight]).toEqual([
      rgb("#e5732e"),
      "14px",
      "600",
    ]);
    expect(picture.style.boxShadow).toBe("0 0 0 2px #e5732e");
  });

  it.each([
    ["without a kind", { title: "Аня", body: "теперь в сети" }],
    ["of an unknown kind", { title: "Аня", body: "теперь в сети", kind: "friend_online" }],
  ])("lays out a card %s like online, ringed in #cfc4ba", (_name, payload) => {
    const page = open();
    page.send(payload);
    const { picture, lines } = parts(page.cards()[0]);
    expect(picture.style.boxShadow).toBe("0 0 0 2px #cfc4ba");
    expect(lines.map((l) => l.textContent)).toEqual(["Аня", "теперь в сети"]);
  });

  it("lets each card arrive by fading in from 16 px below over 0.3 s", () => {
    const animate = vi.fn();
    HTMLElement.prototype.animate = animate;
    try {
      const page = open();
      page.send(card("Аня"));
      page.send(card("Борис"));
      expect(animate).toHaveBeenCalledTimes(2);
      expect(animate.mock.calls[0]).toEqual([
        [
          { opacity: 0, transform: "translateY(16px)" },
          { opacity: 1, transform: "translateY(0)" },
        ],
        { duration: 300, easing: "ease-out" },
      ]);
    } finally {
      delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
    }
  });
});
