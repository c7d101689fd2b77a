import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import type { ReactElement } from "react";
import type { PopupCard } from "./card";

const fake = vi.hoisted(() => ({
  inApp: true,
  running: {} as Record<string, boolean>,
  popup: vi.fn<(card: unknown) => Promise<null>>(),
  withIcon: vi.fn(),
}));

vi.mock("../native", () => ({
  get inApp() {
    return fake.inApp;
  },
  nativeCommands: { popup: fake.popup },
}));
vi.mock("../games", () => ({
  GamesStore: { getState: () => ({ running: fake.running }) },
}));
vi.mock("../../ui/toast", () => ({ toast: { withIcon: fake.withIcon } }));

import { showPopup } from "./showPopup";

const friend: PopupCard = { title: "Аня Ким", body: "Starfall", avatar_url: "https://cdn.test/a.png", kind: "game" };

beforeEach(() => {
  fake.inApp = true;
  fake.running = {};
  fake.popup.mockReset().mockResolvedValue(null);
  fake.withIcon.mockReset();
});
afterEach(cleanup);

describe("showPopup in the app", () => {
  it("hands the card unchanged to the notification window", () => {
    showPopup(friend);
    expect(fake.popup).toHaveBeenCalledTimes(1);
    expect(fake.popup.mock.calls[0][0]).toBe(friend);
    expect(fake.withIcon).not.toHaveBeenCalled();
  });

  it("shows cards again once every game has exited", () => {
    fake.running = { starfall: false, tundra: false };
    showPopup(friend);
    expect(fake.popup).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["rejects", () => fake.popup.mockRejectedValue("no notification window")],
    [
      "throws",
      () =>
        fake.popup.mockImplementation(() => {
          throw new Error("bridge gone");
        }),
    ],
  ])("never fails to its caller when the command %s", async (_name, arrange) => {
    arrange();
    expect(() => showPopup(friend)).not.toThrow();
    await Promise.resolve();
  });
});

describe("while a game runs", () => {
  it.each([true, false])("shows nothing at all (in the app: %s)", (inApp) => {
    fake.inApp = inApp;
    fake.running = { tundra: false, starfall: true };
    showPopup(friend);
    showPopup({ title: "Новое сообщение", body: "привет", kind: "message" });
    expect(fake.popup).not.toHaveBeenCalled();
    expect(fake.withIcon).not.toHaveBeenCalled();
  });
});

describe("outside the app", () => {
  beforeEach(() => {
    fake.inApp = false;
  });

  it.each([
    ["game", friend, "сейчас играет в Starfall"],
    ["online", { ...friend, kind: "online", body: "теперь в сети" }, "теперь в сети"],
    ["without a kind", { title: "Аня Ким", body: "привет" }, "привет"],
  ] as [string, PopupCard, string][])("a %s card becomes a toast with the avatar", (_name, card, text) => {
    showPopup(card);
    expect(fake.popup).not.toHaveBeenCalled();
    expect(fake.withIcon).toHaveBeenCalledTimes(1);
    const [icon, title, body] = fake.withIcon.mock.calls[0] as [ReactElement, string, string];
    expect([title, body]).toEqual(["Аня Ким", text]);
    const { container } = render(icon);
    const avatar = container.querySelector<HTMLElement>(".avatar")!;
    expect([avatar.style.width, avatar.style.height]).toEqual(["36px", "36px"]);
    const picture = avatar.querySelector("img");
    expect(picture?.getAttribute("src") ?? avatar.textContent).toBe(card.avatar_url ?? "АК");
  });
});
