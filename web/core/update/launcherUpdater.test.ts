import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  CHECK_INTERVAL_MS,
  isLauncherReleaseTarget,
  noGameBusyOrRunning,
  updateErrorText,
  useUpdateTimer,
} from "./launcherUpdater";
import { fakeHandle, settle, setup } from "./testing";

const toasts = vi.hoisted(() => {
  const info = vi.fn();
  return { info, error: vi.fn(), success: vi.fn(), toast: Object.assign(info, { error: vi.fn(), success: vi.fn() }) };
});
vi.mock("../../ui/toast", () => ({ toast: toasts.toast }));

const start = Date.UTC(2025, 0, 15, 9, 30);

beforeEach(() => {
  vi.useFakeTimers({ now: start });
  vi.clearAllMocks();
});
afterEach(() => {
  vi.useRealTimers();
});

// Offers an update, runs its download to the end and returns the handle.
async function downloaded(env: ReturnType<typeof setup>, contentLength: number | null = 100) {
  const handle = fakeHandle("0.4.0");
  env.updater.offer(handle);
  const check = env.launcher.checkLauncherUpdate(false);
  await settle();
  handle.current!.emit({ event: "Started", data: { contentLength } });
  handle.current!.finish();
  await check;
  return handle;
}

describe("the check", () => {
  it.each([
    [true, 1],
    [false, 0],
  ])("with nothing offered (manual %s) records up_to_date and toasts only when manual", async (manual, toasted) => {
    const env = setup();
    env.updater.nothing();
    vi.setSystemTime(start + 5000);
    await env.launcher.checkLauncherUpdate(manual);

    expect(env.updater.plugin.check).toHaveBeenCalledWith({ timeout: 30000 });
    expect(env.launcher.updateCheck.getState()).toEqual({
      checking: false,
      lastCheck: start + 5000,
      lastResult: "up_to_date",
      error: null,
    });
    expect(env.launcher.launcherUpdate.getState()).toBeNull();
    expect(toasts.toast.success).toHaveBeenCalledTimes(toasted);
    if (toasted) expect(toasts.toast.success).toHaveBeenCalledWith("Обновлений нет", "У вас последняя версия лаунчера");
  });

  it("outside the app runs nothing; only a manual call answers with a notice", async () => {
    const env = setup({ inApp: false });
    await env.launcher.checkLauncherUpdate(false);
    expect(toasts.info).not.toHaveBeenCalled();
    await env.launcher.checkLauncherUpdate(true);
    env.launcher.syncSdkRuntimeQuietly();

    expect(toasts.info).toHaveBeenCalledWith("Обновления", "Проверка работает только в установленном лаунчере");
    expect(env.updater.plugin.check).not.toHaveBeenCalled();
    expect(env.deps.syncSdkRuntime).not.toHaveBeenCalled();
    expect(env.launcher.updateCheck.getState().lastCheck).toBeNull();
  });

  it("runs one check at a time and stays quiet while an update is pending", async () => {
    const env = setup({ canInstall: () => false });
    const handle = fakeHandle("0.4.0");
    env.updater.offer(handle);
    const first = env.launcher.checkLauncherUpdate(false);
    await env.launcher.checkLauncherUpdate(false);
    await env.launcher.checkLauncherUpdate(true);
    expect(env.updater.plugin.check).toHaveBeenCalledTimes(1);
    expect(toasts.info).not.toHaveBeenCalled();

    await settle();
    handle.current!.finish();
    await first;
    await env.launcher.checkLauncherUpdate(true);
    expect(env.updater.plugin.check).toHaveBeenCalledTimes(1);
    expect(toasts.info).toHaveBeenCalledWith(
      "Обновление уже скачано",
      "Версия 0.4.0 установится, когда закончатся игра и загрузки",
    );
  });
});

describe("the download", () => {
  it("without a content length keeps progress unknown until ready", async () => {
    const env = setup({ canInstall: () => false });
    const handle = fakeHandle("0.4.0");
    env.updater.offer(handle);
    const seen: Array<[string, number | null]> = [];
    env.launcher.launcherUpdate.subscribe((u) => u && seen.push([u.phase, u.progress]));
    const check = env.launcher.checkLauncherUpdate(false);
    await settle();
    expect(env.launcher.updateCheck.getState()).toMatchObject({ checking: true, lastResult: "update" });

    handle.current!.emit({ event: "Started", data: { contentLength: null } });
    handle.current!.emit({ event: "Progress", data: { chunkLength: 4096 } });
    handle.current!.finish();
    await check;

    expect(seen).toEqual([
      ["downloading", null],
      ["ready", 1],
    ]);
    expect(env.launcher.launcherUpdate.getState()).toMatchObject({ version: "0.4.0", phase: "ready", progress: 1 });
    expect(env.launcher.updateCheck.getState().checking).toBe(false);
  });

  it("with a content length reports the received fraction, never above 1", async () => {
    const env = setup({ canInstall: () => false });
    const handle = fakeHandle();
    env.updater.offer(handle);
    const check = env.launcher.checkLauncherUpdate(false);
    await settle();
    const progress = () => env.launcher.launcherUpdate.getState()?.progress;
    handle.current!.emit({ event: "Started", data: { contentLength: 200 } });
    expect(progress()).toBeNull();
    handle.current!.emit({ event: "Progress", data: { chunkLength: 50 } });
    expect(progress()).toBe(0.25);
    handle.current!.emit({ event: "Progress", data: { chunkLength: 500 } });
    expect(progress()).toBe(1);
    handle.current!.finish();
    await check;
  });

  it.each([
    ["check", "проверка"],
    ["download", "скачивание"],
  ])("a failed %s drops the update, reports its stage and retries 60 s later", async (where, stage) => {
    const env = setup();
    const handle = fakeHandle();
    if (where === "check") env.updater.failCheck("network down");
    else env.updater.offer(handle);
    vi.setSystemTime(start + 1000);
    const check = env.launcher.checkLauncherUpdate(true);
    await settle();
    handle.current?.fail("network down");
    await check;

    expect(env.launcher.launcherUpdate.getState()).toBeNull();
    expect(env.launcher.updateCheck.getState()).toMatchObject({
      checking: false,
      lastResult: "error",
      error: `${stage}: network down`,
    });
    expect(env.launcher.updateCheck.getState().lastCheck).toBeGreaterThanOrEqual(start + 1000);
    expect(toasts.toast.error).toHaveBeenCalledWith("Не удалось проверить обновления", "network down");

    env.updater.nothing();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(env.updater.plugin.check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(env.updater.plugin.check).toHaveBeenCalledTimes(2);
    expect(env.launcher.updateCheck.getState()).toMatchObject({ lastResult: "up_to_date", error: null });
    // the retry is automatic: no success toast
    expect(toasts.toast.success).not.toHaveBeenCalled();
  });

  it("a check started by another trigger cancels the pending retry", async () => {
    const env = setup();
    env.updater.failCheck("timeout");
    await env.launcher.checkLauncherUpdate(false);
    expect(toasts.toast.error).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(30_000);
    env.updater.nothing();
    await env.launcher.checkLauncherUpdate(false);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(env.updater.plugin.check).toHaveBeenCalledTimes(2);
  });
});

describe("reports", () => {
  it("sends each distinct message once per run, even when the send fails", async () => {
    const env = setup();
    env.deps.sendCrashReport.mockRejectedValueOnce(new Error("offline"));
    for (const text of ["HTTP 502", "HTTP 502", "timed out"]) {
      env.updater.failCheck(text);
      await env.launcher.checkLauncherUpdate(false);
      await settle();
    }

    expect(env.deps.sendCrashReport.mock.calls.map(([report]) => report)).toEqual([
      { app: "launcher", version: "0.3.2", os: "linux", message: "Обновление лаунчера: проверка: HTTP 502" },
      { app: "launcher", version: "0.3.2", os: "linux", message: "Обновление лаунчера: проверка: timed out" },
    ]);
  });

  it("shows the updater's own text and reports it with its technical detail", async () => {
    const env = setup();
    env.updater.failCheck({
      message: "нет соединения с сервером обновлений",
      detail: "Could not resolve host: updates.example",
    });
    await env.launcher.checkLauncherUpdate(true);
    await settle();

    expect(env.launcher.updateCheck.getState().error).toBe("проверка: нет соединения с сервером обновлений");
    expect(toasts.toast.error).toHaveBeenCalledWith(
      "Не удалось проверить обновления",
      "нет соединения с сервером обновлений",
    );
    expect(env.deps.sendCrashReport.mock.calls.map(([report]) => report.message)).toEqual([
      "Обновление лаунчера: проверка: нет соединения с сервером обновлений (Could not resolve host: updates.example)",
    ]);
  });

  it("still records the error when app_info fails, and sends nothing", async () => {
    const env = setup();
    env.deps.appInfo.mockRejectedValueOnce("no shell");
    await env.launcher.reportLauncherError("установка", new TypeError("bad handle"));
    expect(env.launcher.updateCheck.getState()).toMatchObject({
      lastResult: "error",
      error: "установка: TypeError: bad handle",
    });
    expect(env.deps.sendCrashReport).not.toHaveBeenCalled();
  });
});

describe("the install gate", () => {
  it("with nothing running installs and restarts about 7 s after the download", async () => {
    const env = setup();
    const handle = await downloaded(env);

    await vi.advanceTimersByTimeAsync(2999);
    expect(toasts.info).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(toasts.info).toHaveBeenCalledWith("Лаунчер обновляется", "Версия 0.4.0, перезапуск через несколько секунд");
    await vi.advanceTimersByTimeAsync(3999);
    expect(handle.install).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(handle.install).toHaveBeenCalledTimes(1);
    expect(env.updater.plugin.restart).toHaveBeenCalledTimes(1);
    expect(env.launcher.launcherUpdate.getState()?.phase).toBe("installing");
  });

  it("waits while a game runs and installs after the first tick with nothing running", async () => {
    const env = setup();
    env.setCanInstall(false);
    const handle = await downloaded(env);

    await vi.advanceTimersByTimeAsync(30_000);
    expect(env.launcher.launcherUpdate.getState()?.phase).toBe("ready");
    expect(toasts.info).not.toHaveBeenCalled();

    env.setCanInstall(true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(toasts.info).toHaveBeenCalledWith("Лаунчер обновляется", "Версия 0.4.0, перезапуск через несколько секунд");
    // a game started during the notice does not stop the install
    env.setCanInstall(false);
    await vi.advanceTimersByTimeAsync(4000);
    expect(handle.install).toHaveBeenCalledTimes(1);
  });

  it("the button installs at once while a game runs, and a second press does nothing", async () => {
    const env = setup();
    env.setCanInstall(false);
    const handle = await downloaded(env);
    handle.install.mockImplementation(() => new Promise(() => {}));

    const update = env.launcher.launcherUpdate.getState()!;
    void update.installNow();
    void update.installNow();
    await settle();
    expect(handle.install).toHaveBeenCalledTimes(1);
    expect(env.launcher.launcherUpdate.getState()?.phase).toBe("installing");
  });

  it("a failed install goes back to ready and waits for a button; checks stay quiet until restart", async () => {
    const env = setup();
    const handle = await downloaded(env);
    handle.install.mockRejectedValue("package signature mismatch");

    await vi.advanceTimersByTimeAsync(7000);
    expect(handle.install).toHaveBeenCalledTimes(1);
    expect(toasts.toast.error).toHaveBeenCalledWith("Не удалось обновить лаунчер", "package signature mismatch");
    expect(env.launcher.launcherUpdate.getState()?.phase).toBe("ready");
    expect(env.launcher.updateCheck.getState().error).toBe("установка: package signature mismatch");
    expect(env.deps.sendCrashReport).toHaveBeenCalledTimes(1);

    await env.launcher.checkLauncherUpdate(false);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(handle.install).toHaveBeenCalledTimes(1);
    expect(env.updater.plugin.check).toHaveBeenCalledTimes(1);
    expect(env.updater.plugin.restart).not.toHaveBeenCalled();
  });

  it("a failed restart counts as a failed install", async () => {
    const env = setup();
    const handle = await downloaded(env);
    env.updater.plugin.restart.mockRejectedValueOnce("restart: exec returned");
    await env.launcher.launcherUpdate.getState()!.installNow();
    expect(handle.install).toHaveBeenCalledTimes(1);
    expect(env.launcher.launcherUpdate.getState()?.phase).toBe("ready");
    expect(toasts.toast.error).toHaveBeenCalledWith("Не удалось обновить лаунчер", "restart: exec returned");
  });

  it("an update still downloading is not installed", async () => {
    const env = setup();
    const handle = fakeHandle();
    env.updater.offer(handle);
    void env.launcher.checkLauncherUpdate(false);
    await settle();
    await env.launcher.launcherUpdate.getState()!.installNow();
    expect(handle.install).not.toHaveBeenCalled();
    expect(env.launcher.launcherUpdate.getState()?.phase).toBe("downloading");
  });
});

describe("the timer", () => {
  it("checks and syncs at mount and every 10 minutes until unmounted", async () => {
    const launcher = { checkLauncherUpdate: vi.fn(async () => undefined), syncSdkRuntimeQuietly: vi.fn() };
    const { unmount } = renderHook(() => useUpdateTimer(launcher));
    expect(launcher.checkLauncherUpdate).toHaveBeenCalledWith(false);
    expect(launcher.syncSdkRuntimeQuietly).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(launcher.checkLauncherUpdate).toHaveBeenCalledTimes(3);
    expect(launcher.syncSdkRuntimeQuietly).toHaveBeenCalledTimes(3);
    unmount();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(launcher.checkLauncherUpdate).toHaveBeenCalledTimes(3);
  });

  it("the SDK sync is not waited for and its failure is swallowed", async () => {
    const env = setup();
    env.deps.syncSdkRuntime.mockReturnValue(Promise.reject("sync failed"));
    env.launcher.syncSdkRuntimeQuietly();
    env.launcher.syncSdkRuntimeQuietly();
    await settle();
    expect(env.deps.syncSdkRuntime).toHaveBeenCalledTimes(2);
  });
});

describe("helpers", () => {
  it.each([
    ["windows-x86_64", "windows-x86_64", true],
    ["windows-x86_64-deb", "windows-x86_64", true],
    ["linux-x86_64", "windows-x86_64", false],
    ["windows-x86_64-rpm", "windows-x86_64", false],
    [undefined, "windows-x86_64", false],
    ["linux-x86_64-deb", "linux-x86_64", true],
  ])("release target %s on %s: %s", (target, own, concerns) => {
    expect(isLauncherReleaseTarget(target, own)).toBe(concerns);
  });

  it.each([
    ["plain rejection text", "plain rejection text"],
    [new TypeError("x is not a function"), "TypeError: x is not a function"],
    [{ kind: "other", message: "disk full" }, "disk full"],
  ])("error text of %o", (error, text) => {
    expect(updateErrorText(error)).toBe(text);
  });

  it.each([
    [{ busy: {}, running: {} }, true],
    [{ busy: {}, running: { demo: false } }, true],
    [{ busy: {}, running: { demo: true } }, false],
    [{ busy: { demo: "verify" }, running: {} }, false],
    [{ busy: { other: "launch" }, running: { demo: false } }, false],
  ])("install gate over %o: %s", (games, open) => {
    expect(noGameBusyOrRunning(games)).toBe(open);
  });
});
