import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

import type { PricePoint } from "../../core/api";
import { PriceHistoryChart, nearestPoint, pointX, scaleTop } from "./PriceHistoryChart";

afterEach(cleanup);

const point = (day: string, median: number, volume = 1): PricePoint => ({ day, median, volume });

describe("chart geometry", () => {
  it.each([
    [[1234], 2000],
    [[99], 110],
    [[100], 200],
    [[0], 2],
    [[50, 1234, 7], 2000],
  ])("medians %j put the scale top at %d", (medians, top) => {
    expect(scaleTop(medians.map((m, i) => point(`2024-05-0${i + 1}`, m)))).toBe(top);
  });

  it("places one point in the middle and spreads more across the plot", () => {
    expect(pointX(0, 1)).toBe(342);
    expect([0, 1, 2].map((i) => pointX(i, 3))).toEqual([56, 342, 628]);
  });

  it("hovers the nearest point, the earlier on a tie", () => {
    expect(nearestPoint(342, 2)).toBe(0);
    expect(nearestPoint(343, 2)).toBe(1);
    expect(nearestPoint(0, 3)).toBe(0);
    expect(nearestPoint(640, 3)).toBe(2);
  });
});

describe("PriceHistoryChart", () => {
  it("says so when there were no sales", () => {
    render(<PriceHistoryChart history={[]} />);
    expect(screen.getByText("Продаж за 30 дней ещё не было")).toBeTruthy();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("labels the scale and the first and last days", () => {
    const { container } = render(<PriceHistoryChart history={[point("2024-05-01", 1234), point("2024-05-12", 900)]} />);
    const texts = [...container.querySelectorAll("text")].map((t) => t.textContent);
    expect(texts).toEqual(["0 ₽", "10 ₽", "20 ₽", "1 мая", "12 мая"]);
  });

  it("gives a single point one date label", () => {
    const { container } = render(<PriceHistoryChart history={[point("2024-05-01", 500)]} />);
    const dates = [...container.querySelectorAll("text")].filter((t) => t.getAttribute("y") === "194");
    expect(dates.map((t) => [t.textContent, t.getAttribute("text-anchor")])).toEqual([["1 мая", "start"]]);
  });

  it("shows the tip of the point under the pointer and clears it on leaving", () => {
    const history = [point("2024-05-01", 1000, 3), point("2024-05-02", 1500, 7)];
    const { container } = render(<PriceHistoryChart history={history} />);
    const svg = screen.getByRole("img", { name: "График цены" });
    svg.getBoundingClientRect = () => ({ left: 100, top: 0, width: 320, height: 100 }) as DOMRect;
    // 100 + 160 is the middle of the box: equally near both points, the first wins.
    fireEvent.mouseMove(svg, { clientX: 260 });
    expect(container.querySelector(".chart-tip")?.textContent).toBe("1 мая10 ₽продаж: 3");
    fireEvent.mouseMove(svg, { clientX: 400 });
    const tip = container.querySelector(".chart-tip") as HTMLElement;
    expect(tip.textContent).toBe("2 мая15 ₽продаж: 7");
    expect(tip.style.left).toBe(`${(628 / 640) * 100}%`);
    fireEvent.mouseLeave(svg);
    expect(container.querySelector(".chart-tip")).toBeNull();
  });

  it("switches to a table, newest day first, and back", () => {
    render(<PriceHistoryChart history={[point("2024-05-01", 1000, 3), point("2024-05-02", 1550, 7)]} />);
    fireEvent.click(screen.getByRole("button", { name: "Таблица" }));
    const rows = screen.getAllByRole("row").map((r) => r.textContent);
    expect(rows).toEqual(["ДеньМедианаПродаж", "2 мая15,50 ₽7", "1 мая10 ₽3"]);
    fireEvent.click(screen.getByRole("button", { name: "График" }));
    expect(screen.getByRole("img")).toBeTruthy();
  });
});
