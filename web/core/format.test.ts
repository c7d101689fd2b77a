import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  checkImageFile,
  formatBytes,
  formatDate,
  formatMegabytes,
  formatPlayTime,
  formatPrice,
  formatRelative,
  formatSpeed,
  imageFileHint,
  presenceText,
} from "./format";

// Russian digit groups use a no-break space whose exact kind is the engine's locale data.
const sp = "[\\s\\u00a0\\u202f]";

describe("formatBytes", () => {
  it.each([
    [0, "0 Б"],
    [1023, "1023 Б"],
    [1024, "1.0 КБ"],
    [1536, "1.5 КБ"],
    [99.5 * 1024, "99.5 КБ"],
    [150 * 1024, "150 КБ"],
    [1048575, "1024 КБ"],
    [1048576, "1.0 МБ"],
    [7.5 * 1048576, "7.5 МБ"],
    [1024 ** 4, "1.0 ТБ"],
    [2048 * 1024 ** 4, "2048 ТБ"],
    [-1, "—"],
    [undefined, "—"],
    [null, "—"],
    [Infinity, "—"],
    [NaN, "—"],
  ])("%s → %s", (n, text) => {
    expect(formatBytes(n as number)).toBe(text);
  });

  it("speed appends /с even to the dash", () => {
    expect(formatSpeed(1536)).toBe("1.5 КБ/с");
    expect(formatSpeed(-5)).toBe("—/с");
  });
});

describe("formatDate", () => {
  it.each([undefined, null, "", 0, "not a date"])("%s gives the dash", (v) => {
    expect(formatDate(v as string)).toBe("—");
  });

  it("writes day, full month and year, or day, month and time", () => {
    const d = new Date(2024, 2, 5, 9, 7);
    expect(formatDate(d.getTime())).toMatch(/^5 марта 2024/);
    const withTime = formatDate(d.toISOString(), true);
    expect(withTime).toMatch(/^5 марта\D+09:07$/);
    expect(withTime).not.toContain("2024");
  });
});

describe("formatRelative", () => {
  const now = new Date(2024, 5, 20, 12, 0, 0).getTime();
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [0, "только что"],
    [59, "только что"],
    [60, "1 мин назад"],
    [61, "1 мин назад"],
    [3599, "59 мин назад"],
    [3600, "1 ч назад"],
    [86399, "23 ч назад"],
    [86400, "1 дн назад"],
    [6 * 86400 + 23 * 3600, "6 дн назад"],
    [-3600, "только что"],
  ])("%i s ago → %s", (ago, text) => {
    expect(formatRelative(now - ago * 1000)).toBe(text);
    expect(formatRelative(new Date(now - ago * 1000).toISOString())).toBe(text);
  });

  it("falls back to the date from seven days on, and to «давно» without a moment", () => {
    const weekAgo = now - 7 * 86400 * 1000;
    expect(formatRelative(weekAgo)).toBe(formatDate(weekAgo));
    expect(formatRelative(weekAgo)).toMatch(/^13 июня 2024/);
    expect(formatRelative(undefined)).toBe("давно");
    expect(formatRelative("")).toBe("давно");
  });
});

describe("formatPrice", () => {
  it.each<[number | null | undefined, boolean | undefined, RegExp]>([
    [12345, true, /^Бесплатно$/],
    [null, false, /^Скоро$/],
    [undefined, undefined, /^Скоро$/],
    [0, false, /^0 ₽$/],
    [-0, false, /^0 ₽$/],
    [12345, false, /^123,45 ₽$/],
    [12340, false, /^123,4 ₽$/],
    [100000, false, new RegExp(`^1${sp}000 ₽$`)],
  ])("%s free=%s", (k, free, re) => {
    expect(formatPrice(k, free)).toMatch(re);
  });
});

describe("presenceText", () => {
  it.each([
    [null, "Не в сети"],
    [undefined, "Не в сети"],
    [{ status: "in_game", game: "dune", game_title: "Dune", details: "Арена" }, "Играет в Dune — Арена"],
    [{ status: "in_game", game: "dune", game_title: null, details: "" }, "Играет в dune"],
    [{ status: "away" }, "Отошёл"],
    [{ status: "online" }, "В сети"],
    [{ status: "something-new" }, "В сети"],
  ])("%j → %s", (p, text) => {
    expect(presenceText(p)).toBe(text);
  });
});

describe("formatPlayTime", () => {
  it.each<[number, RegExp]>([
    [0, /^0 мин$/],
    [59, /^59 мин$/],
    [60, /^1 ч$/],
    [61, /^1 ч$/],
    [90, /^1,5 ч$/],
    [599, /^10 ч$/],
    [600, /^10 ч$/],
    [60000, new RegExp(`^1${sp}000 ч$`)],
  ])("%i min", (m, re) => {
    expect(formatPlayTime(m)).toMatch(re);
  });
});

describe("formatMegabytes and picture checks", () => {
  it.each<[number, string]>([
    [5 * 1048576, "5 МБ"],
    [2.5 * 1048576, "2,5 МБ"],
    [1048576, "1 МБ"],
    [512 * 1024, "512 КБ"],
  ])("%i → %s", (n, text) => {
    expect(formatMegabytes(n)).toBe(text);
  });

  it("hint names the limit", () => {
    expect(imageFileHint()).toBe("PNG, JPEG или WebP, до 5 МБ");
  });

  it.each([
    [{ name: "a.png", type: "image/png", size: 5 * 1048576 }, undefined, undefined],
    [{ name: "a.bin", type: "", size: 10 }, undefined, undefined],
    [
      { name: "a.gif", type: "image/gif", size: 10 },
      undefined,
      { title: "Этот формат не подойдёт", text: "«a.gif» — нужен PNG, JPEG или WebP." },
    ],
    [
      { name: "big.png", type: "image/png", size: 7.5 * 1048576 },
      undefined,
      {
        title: "Файл слишком большой",
        text: "«big.png» весит 7.5 МБ, а сервер принимает до 5 МБ. Уменьшите картинку или сохраните её в JPEG или WebP.",
      },
    ],
    [
      { name: "b.webp", type: "image/webp", size: 3 * 1048576 },
      2.5 * 1048576,
      {
        title: "Файл слишком большой",
        text: "«b.webp» весит 3.0 МБ, а сервер принимает до 2,5 МБ. Уменьшите картинку или сохраните её в JPEG или WebP.",
      },
    ],
  ])("%j limit %s", (file, limit, problem) => {
    expect(checkImageFile(file, limit)).toEqual(problem);
  });
});
