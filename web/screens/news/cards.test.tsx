import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";

import { EventCard } from "./EventCard";
import { eventStatus } from "./eventStatus";
import { NewsCard } from "./NewsCard";
import { event, newsItem, renderAt } from "./testing";

const h = vi.hoisted(() => ({ openExternal: vi.fn() }));
vi.mock("../../core/native", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/native")>()),
  openExternal: h.openExternal,
}));

const NOW = Date.parse("2025-03-10T12:00:00Z");
const MIN = 60_000;
const HOUR = 60 * MIN;
const at = (offset: number) => new Date(NOW + offset).toISOString();

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("eventStatus", () => {
  it.each([
    ["started an hour ago", -HOUR, +HOUR, "Идёт сейчас", "green"],
    ["ended yesterday but still listed", -48 * HOUR, -24 * HOUR, "Завершено", null],
    ["ends right now", -HOUR, 0, "Завершено", null],
    ["ends in a minute", -HOUR, MIN, "Идёт сейчас", "green"],
    ["starts right now", 0, HOUR, "Идёт сейчас", "green"],
    ["starts in 30 minutes", 30 * MIN, 2 * HOUR, "Скоро", "cyan"],
    ["starts in exactly 24 hours", 24 * HOUR, 26 * HOUR, "Скоро", "cyan"],
    ["starts in 24 hours and 1 minute", 24 * HOUR + MIN, 26 * HOUR, "Через 2 дн", "cyan"],
    ["starts in 5 days", 5 * 24 * HOUR, 6 * 24 * HOUR, "Через 5 дн", "cyan"],
  ])("%s", (_name, start, end, label, colour) => {
    expect(eventStatus(event({ starts_at: at(start), ends_at: at(end) }), NOW)).toEqual({ label, colour });
  });
});

describe("EventCard", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
    h.openExternal.mockReset().mockResolvedValue(undefined);
  });

  const show = (changes: Parameters<typeof event>[0]) => renderAt("/", [["/", <EventCard event={event(changes)} />]]);

  it("shows the status, the game, the dates and the first 180 characters of the description", () => {
    const description = "а".repeat(180) + "б".repeat(20);
    const { container } = show({ starts_at: at(-HOUR), description, game: { title: "Moth Lantern" } });
    expect(container.querySelector(".badge.green")?.textContent).toBe("Идёт сейчас");
    expect(screen.getByText("Moth Lantern")).toBeTruthy();
    expect(screen.getByText("а".repeat(180))).toBeTruthy();
    expect(container.textContent).not.toContain("б");
    expect(container.textContent).toMatch(/\d+ марта.* — \d+ марта/);
  });

  it("shows an event that has ended as ended, on a plain badge", () => {
    const { container } = show({ starts_at: at(-48 * HOUR), ends_at: at(-24 * HOUR) });
    expect(container.querySelector(".badge")?.className).toBe("badge");
    expect(container.querySelector(".badge")?.textContent).toBe("Завершено");
  });

  it("has no «Подробнее» without an address", () => {
    show({ url: null });
    expect(screen.queryByRole("button", { name: "Подробнее" })).toBeNull();
  });

  it("opens the address in the system browser; a failure shows nothing", async () => {
    h.openExternal.mockRejectedValue(new Error("no browser"));
    show({ url: "https://example.test/cup" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Подробнее" })));
    expect(h.openExternal).toHaveBeenCalledWith("https://example.test/cup");
    expect(screen.getByText("Весенний турнир")).toBeTruthy();
  });
});

describe("NewsCard", () => {
  it("without a cover shows the logo placeholder; a click opens the article", () => {
    const { container } = renderAt("/", [["/", <NewsCard item={newsItem({ cover_url: null, slug: "patch-2" })} />]]);
    expect(screen.getByTestId("news-cover-placeholder").querySelector("img")?.getAttribute("src")).toBe("/logo.svg");
    fireEvent.click(container.querySelector("a")!);
    expect(screen.getByTestId("where").textContent).toBe("/news/patch-2");
  });

  it("shows the cover lazily, the pin, the game badge, the date and the summary", () => {
    const { container } = renderAt("/", [
      ["/", <NewsCard item={newsItem({ pinned: true, game: { slug: "moth", title: "Moth Lantern" } })} />],
    ]);
    const cover = container.querySelector("img.news-cover")!;
    expect(cover.getAttribute("src")).toBe("https://cdn.example.test/n1.png");
    expect(cover.getAttribute("loading")).toBe("lazy");
    expect(screen.getByLabelText("Закреплено")).toBeTruthy();
    expect(container.querySelector(".badge")?.textContent).toBe("Moth Lantern");
    expect(screen.getByText("1 марта 2025 г.")).toBeTruthy();
    expect(screen.getByText("Коротко о главном")).toBeTruthy();
  });

  it("without pin and summary draws neither", () => {
    renderAt("/", [["/", <NewsCard item={newsItem({ summary: null })} />]]);
    expect(screen.queryByLabelText("Закреплено")).toBeNull();
    expect(screen.queryByText("Коротко о главном")).toBeNull();
  });
});
