import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";

import type { ApiClient } from "../../core/api";
import { AuthStore } from "../../core/session";
import { StreamsScreen, streamPlayerUrl } from "./index";
import { fakeContent, renderAt, stream, useFakeContent, type FakeContent } from "./testing";

const h = vi.hoisted(() => ({ openExternal: vi.fn() }));
vi.mock("../../core/native", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/native")>()),
  openExternal: h.openExternal,
}));

let content: FakeContent;

beforeEach(() => {
  vi.useFakeTimers();
  content = useFakeContent(fakeContent());
  h.openExternal.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  AuthStore.setState(AuthStore.getInitialState(), true);
});

const open = () => renderAt("/streams", [["/streams", <StreamsScreen />]]);
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const frame = () => document.querySelector<HTMLIFrameElement>('iframe[title="twitch"]');

describe("streamPlayerUrl", () => {
  it.each([
    ["launcher.example.test", "launcher.example.test"],
    ["", "localhost"],
  ])("page host %j gives parent %s", (host, parent) => {
    const url = new URL(streamPlayerUrl("tavi plays&x=1", { pageHost: host }));
    expect(url.origin).toBe("https://player.pelmoran-streams.net");
    expect([...url.searchParams]).toEqual([
      ["channel", "tavi plays&x=1"],
      ["parent", parent],
      ["autoplay", "true"],
    ]);
  });

  // The local platform's channels play from its own player; any other platform's from the service.
  it.each([
    ["http://127.0.0.1:8857", "http://127.0.0.1:8857/streams/player/"],
    ["http://localhost:9000/", "http://localhost:9000/streams/player/"],
    ["https://127.0.0.1:8857", "https://player.pelmoran-streams.net/"],
    ["http://127.0.0.1.example.test", "https://player.pelmoran-streams.net/"],
    ["https://api.pelmoran.example", "https://player.pelmoran-streams.net/"],
    ["", "https://player.pelmoran-streams.net/"],
  ])("the platform at %j: %s", (platform, player) => {
    const url = streamPlayerUrl("tavi", { platform, pageHost: "" });
    expect(url).toBe(`${player}?channel=tavi&parent=localhost&autoplay=true`);
  });
});

describe("StreamsScreen", () => {
  it("shows the head and the loading state until the first answer", async () => {
    content.streams.mockReturnValue(new Promise(() => {}));
    open();
    await advance(0);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Стримы");
    expect(screen.getByText("Прямые эфиры по играм студии с Twitch")).toBeTruthy();
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    expect(content.streams).toHaveBeenCalledWith();
  });

  it("switched off, even with streams listed: «Трансляции скоро появятся»", async () => {
    content.streams.mockResolvedValue({ enabled: false, streams: [stream()] });
    open();
    await advance(0);
    expect(screen.getByText("Трансляции скоро появятся")).toBeTruthy();
    expect(screen.getByText("Здесь будут прямые эфиры по играм студии с Twitch.")).toBeTruthy();
    expect(screen.queryByText("LIVE")).toBeNull();
  });

  it("failed: says so, not that streams are coming, and asks again", async () => {
    content.streams.mockRejectedValue(new Error("boom"));
    open();
    // Past the one retry of a failed load.
    await advance(1500);
    expect(screen.getByText("Не удалось загрузить трансляции")).toBeTruthy();
    expect(screen.getByText("boom")).toBeTruthy();
    expect(screen.queryByText("Трансляции скоро появятся")).toBeNull();

    content.streams.mockResolvedValue({ enabled: true, streams: [] });
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    await advance(0);
    expect(screen.getByText("Сейчас никто не стримит")).toBeTruthy();
  });

  it("switched on without streams: «Сейчас никто не стримит»", async () => {
    open();
    await advance(0);
    expect(screen.getByText("Сейчас никто не стримит")).toBeTruthy();
    expect(
      screen.getByText("Начните трансляцию на Twitch в категории нашей игры — и она появится здесь."),
    ).toBeTruthy();
  });

  it("draws one card per stream in order", async () => {
    content.streams.mockResolvedValue({
      enabled: true,
      streams: [
        stream(),
        stream({
          user_login: "tavi",
          user_name: "Тэви",
          title: "Без смертей",
          viewer_count: 57,
          game: { title: "Moth Lantern" },
        }),
      ],
    });
    const { container } = open();
    await advance(0);
    const cards = [...container.querySelectorAll(".stream-card")];
    expect(cards.map((c) => c.querySelector("b")?.textContent)).toEqual(["Разработка Ember Circuit", "Без смертей"]);
    expect(cards[1].textContent).toContain("Тэви · Moth Lantern");
    expect(cards[1].querySelector(".stream-live")?.textContent).toBe("LIVE");
    expect(cards[1].querySelector(".stream-viewers")?.textContent).toBe("57");
    expect(cards[0].querySelector("img")?.getAttribute("loading")).toBe("lazy");
  });

  it("plays a stream in a dialog and removes the player on close", async () => {
    content.streams.mockResolvedValue({ enabled: true, streams: [stream()] });
    open();
    await advance(0);
    fireEvent.click(screen.getByText("Разработка Ember Circuit"));
    const dialog = screen.getByRole("dialog");
    expect(dialog.querySelector("h3")?.textContent).toBe("Pelmoran Studio");
    expect(frame()?.src).toBe(streamPlayerUrl("pelmoran_studio"));
    expect(frame()?.allowFullscreen).toBe(true);
    // What a player needs, and neither top navigation nor forms.
    expect(frame()?.getAttribute("sandbox")?.split(" ").sort()).toEqual([
      "allow-popups",
      "allow-popups-to-escape-sandbox",
      "allow-presentation",
      "allow-same-origin",
      "allow-scripts",
    ]);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Открыть на Twitch" })));
    expect(h.openExternal).toHaveBeenCalledWith("https://streams.example.test/pelmoran_studio");

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(frame()).toBeNull();
  });

  it("plays a stream of the local platform from that platform's own player", async () => {
    content.streams.mockResolvedValue({ enabled: true, streams: [stream()] });
    AuthStore.setState({ api: { content, baseUrl: "http://127.0.0.1:8857" } as unknown as ApiClient });
    open();
    await advance(0);
    fireEvent.click(screen.getByText("Разработка Ember Circuit"));
    expect(frame()?.src).toBe(
      `http://127.0.0.1:8857/streams/player/?channel=pelmoran_studio&parent=${window.location.hostname}&autoplay=true`,
    );
  });

  it("refreshes the list every 2 minutes without touching an open player", async () => {
    content.streams.mockResolvedValue({ enabled: true, streams: [stream()] });
    open();
    await advance(0);
    fireEvent.click(screen.getByText("Разработка Ember Circuit"));
    const playing = frame();

    content.streams.mockResolvedValue({
      enabled: true,
      streams: [stream({ title: "Новый заголовок", viewer_count: 9 })],
    });
    await advance(119_999);
    expect(content.streams).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(content.streams).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Новый заголовок")).toBeTruthy();
    expect(frame()).toBe(playing);
    expect(frame()?.src).toBe(streamPlayerUrl("pelmoran_studio"));

    await advance(120_000);
    expect(content.streams).toHaveBeenCalledTimes(3);
  });

  it("stops refreshing once the screen is gone", async () => {
    const { unmount } = open();
    await advance(0);
    unmount();
    await advance(360_000);
    expect(content.streams).toHaveBeenCalledTimes(1);
  });
});
