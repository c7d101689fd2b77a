import { describe, expect, it } from "vitest";

import { errorText, installErrorText, isInstallError } from "./errors";
import type { AppError } from "./native";

describe("installErrorText", () => {
  it.each<[AppError, string]>([
    [{ kind: "cancelled" }, "Установка отменена"],
    [{ kind: "no_space", needed: 1.5 * 2 ** 30, available: 0 }, "Недостаточно места: нужно 1.5 ГБ, свободно 0.0 ГБ"],
    [
      { kind: "no_space", needed: 10 * 2 ** 30 + 1, available: 2 ** 30 - 1 },
      "Недостаточно места: нужно 10.0 ГБ, свободно 1.0 ГБ",
    ],
    [{ kind: "link_expired" }, "Ссылка на файлы устарела, попробуйте ещё раз"],
    [
      { kind: "signature", message: "manifest is not signed" },
      "Подпись сборки не прошла проверку: manifest is not signed",
    ],
    [{ kind: "files_changed", files: ["bin/game.exe"] }, "Файлы игры изменены или повреждены — нужна проверка"],
    [{ kind: "already_running" }, "Игра уже запущена"],
    [{ kind: "not_installed" }, "Игра не установлена"],
    [{ kind: "other", message: "Установка уже идёт" }, "Установка уже идёт"],
  ])("%j", (error, text) => {
    expect(installErrorText(error)).toBe(text);
  });
});

describe("isInstallError", () => {
  it.each<[unknown, boolean]>([
    [{ kind: "cancelled" }, true],
    [{ kind: undefined }, true],
    ["no notification window", false],
    [null, false],
    [undefined, false],
    [{ message: "x" }, false],
    [new Error("x"), false],
  ])("%j is %s", (value, expected) => {
    expect(isInstallError(value)).toBe(expected);
  });
});

describe("errorText", () => {
  it.each<[unknown, string]>([
    ["no notification window", "no notification window"],
    [new Error("сеть недоступна"), "сеть недоступна"],
    [{ message: 404 }, "404"],
    [{ kind: "other", message: "Игра не запущена" }, "Игра не запущена"],
    [null, "null"],
    [undefined, "undefined"],
    [42, "42"],
  ])("%j reads %s", (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
