import "@testing-library/jest-dom/vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { LauncherUpdate, UpdateCheck } from "../../core/update";
import { fakeHandle, settle, setup } from "../../core/update/testing";
import { formatCheckTime } from "./formatCheckTime";
import { LauncherUpdateCard } from "./LauncherUpdateCard";

vi.mock("../../ui/toast", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() }) }));

const start = Date.UTC(2025, 0, 15, 9, 30);

beforeEach(() => {
  vi.useFakeTimers({ now: start });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function update(change: Partial<LauncherUpdate>): LauncherUpdate {
  return {
    version: "0.4.0",
    phase: "downloading",
    progress: null,
    installNow: vi.fn(async () => undefined),
    ...change,
  };
}

const idle: UpdateCheck = { checking: false, lastCheck: null, lastResult: null, error: null };

function card(options: { version?: string; connected?: boolean } = {}) {
  const env = setup({ canInstall: () => false });
  render(
    <LauncherUpdateCard launcher={env.launcher} version={options.version} connected={options.connected ?? true} />,
  );
  const set = (u: LauncherUpdate | null, check: Partial<UpdateCheck> = {}) =>
    act(() => {
      env.launcher.launcherUpdate.setState(u, true);
      env.launcher.updateCheck.setState({ ...idle, ...check });
    });
  return { env, set };
}

describe("LauncherUpdateCard", () => {
  it.each<[string, LauncherUpdate | null, Partial<UpdateCheck>, string]>([
    ["nothing yet", null, {}, "Ещё не проверялось"],
    ["a check", null, { checking: true }, "Проверяем…"],
    ["a download of unknown size", update({}), { checking: true }, "Скачивается версия 0.4.0"],
    ["a download of known size", update({ progress: 0.426 }), { checking: true }, "Скачивается версия 0.4.0 — 43%"],
    [
      "a ready update",
      update({ phase: "ready", progress: 1 }),
      {},
      "Версия 0.4.0 скачана, установится, когда закончатся игра и загрузки",
    ],
    [
      "an install",
      update({ phase: "installing", progress: 1 }),
      {},
      "Версия 0.4.0 скачана, установится, когда закончатся игра и загрузки",
    ],
    ["the latest version", null, { lastResult: "up_to_date", lastCheck: start }, "Установлена последняя версия"],
  ])("shows %s", (_name, value, check, text) => {
    const { set } = card();
    set(value, check);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("shows a failure in red with the stage and the retry notice", () => {
    const { set } = card();
    set(null, { lastResult: "error", error: "проверка: HTTP 502", lastCheck: start });
    const line = screen.getByText("Ошибка: проверка: HTTP 502. Повтор через минуту");
    expect(line).toHaveClass("text-red");
  });

  it("names the launcher and its version, or a dash without one", () => {
    card({ version: "0.3.2" });
    expect(screen.getByText("Pelmoran Launcher 0.3.2")).toBeInTheDocument();
  });

  it("without a version shows a dash", () => {
    card();
    expect(screen.getByText("Pelmoran Launcher —")).toBeInTheDocument();
  });

  it.each([
    [true, "Проверка при запуске, после переподключения и каждые 10 минут · мгновенные уведомления о выпуске включены"],
    [false, "Проверка при запуске, после переподключения и каждые 10 минут · нет связи с сервером, переподключаемся…"],
  ])("connected %s: the faint line before any check", (connected, text) => {
    card({ connected });
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("keeps the time of the last check current every 30 s", () => {
    const { set } = card();
    set(null, { lastResult: "up_to_date", lastCheck: start });
    expect(screen.getByText(/^Проверено только что · /)).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(90_000);
    });
    expect(screen.getByText(/^Проверено 2 мин назад · /)).toBeInTheDocument();
  });

  it("disables the check button while downloading and offers the restart once ready", async () => {
    const env = setup({ canInstall: () => false });
    const handle = fakeHandle("0.4.0");
    handle.install.mockImplementation(() => new Promise(() => {}));
    env.updater.offer(handle);
    render(<LauncherUpdateCard launcher={env.launcher} version="0.3.2" connected />);

    fireEvent.click(screen.getByRole("button", { name: "Проверить сейчас" }));
    await act(settle);
    handle.current!.emit({ event: "Started", data: {} });
    expect(screen.getByRole("button", { name: "Проверить сейчас" })).toBeDisabled();
    expect(screen.getByText("Скачивается версия 0.4.0")).toBeInTheDocument();

    await act(async () => {
      handle.current!.finish();
      await settle();
    });
    expect(screen.queryByRole("button", { name: "Проверить сейчас" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Перезапустить и обновить" }));
    await act(settle);
    expect(handle.install).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Проверить сейчас" })).toBeDisabled();
  });
});

describe("formatCheckTime", () => {
  const now = Date.UTC(2025, 0, 15, 12, 0);
  it.each([
    [0, "только что"],
    [59_400, "только что"],
    [59_600, "1 мин назад"],
    [150_000, "3 мин назад"],
    [3_570_000, "60 мин назад"],
  ])("%i ms ago: %s", (ago, text) => {
    expect(formatCheckTime(now - ago, now)).toBe(text);
  });

  it("an hour or more ago gives the clock time", () => {
    const time = new Date(2025, 0, 15, 7, 5).getTime();
    expect(formatCheckTime(time, time + 3_600_000)).toBe("07:05");
  });
});
