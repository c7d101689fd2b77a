// The page's own updater as the root and the shell use it: the real plugin layer over a mocked
// bridge, the games store for the gate, the session's client for reports.
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const mocks = vi.hoisted(() => ({
  invokeNative: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  appInfo: vi.fn(async () => ({ version: "0.3.2", os: "linux", arch: "x86_64", pinned_key: true })),
  syncSdkRuntime: vi.fn(async () => null),
  crash: vi.fn(async () => undefined),
}));

vi.mock("../native", () => ({
  inApp: true,
  nativeCommands: { appInfo: mocks.appInfo, syncSdkRuntime: mocks.syncSdkRuntime },
}));
vi.mock("../nativeBridge", () => ({
  inApp: true,
  invokeNative: mocks.invokeNative,
  listenNative: vi.fn(async () => () => {}),
}));
vi.mock("../games", async () => {
  const { createStore } = await import("../session/createStore");
  return {
    GamesStore: createStore(() => ({ busy: {} as Record<string, string>, running: {} as Record<string, boolean> })),
  };
});
vi.mock("../session", async () => {
  const { createStore } = await import("../session/createStore");
  return { AuthStore: createStore(() => ({ api: { content: { crash: mocks.crash } } })) };
});
vi.mock("../../ui/toast", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() }) }));

const { GamesStore } = await import("../games");
const update = await import("./index");
// loaded ahead, as the shell's plugins would be after the first use
await import("../nativePlugins");

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the page's launcher updater", () => {
  it.each<[{ busy: Record<string, "launch">; running: Record<string, boolean> }, boolean]>([
    [{ busy: { demo: "launch" }, running: {} }, false],
    [{ busy: {}, running: { demo: true } }, false],
    [{ busy: {}, running: { demo: false } }, true],
  ])("opens the install gate from GamesStore %o: %s", (games, open) => {
    GamesStore.setState(games);
    expect(update.canInstallLauncherUpdate()).toBe(open);
  });

  it("at mount checks through the shell; the shell's refusal is reported once and retried", async () => {
    mocks.invokeNative.mockRejectedValue("the launcher updater is not available yet");
    renderHook(() => update.startUpdateTimer());
    await vi.advanceTimersByTimeAsync(0);

    expect(mocks.invokeNative).toHaveBeenCalledWith("plugin:updater|check", { timeout: 30000 });
    expect(mocks.syncSdkRuntime).toHaveBeenCalledTimes(1);
    expect(update.UpdateCheckStore.getState()).toMatchObject({
      checking: false,
      lastResult: "error",
      error: "проверка: the launcher updater is not available yet",
    });
    expect(mocks.crash).toHaveBeenCalledWith({
      app: "launcher",
      version: "0.3.2",
      os: "linux",
      message: "Обновление лаунчера: проверка: the launcher updater is not available yet",
    });

    await vi.advanceTimersByTimeAsync(60_000);
    expect(mocks.invokeNative).toHaveBeenCalledTimes(2);
    expect(mocks.crash).toHaveBeenCalledTimes(1);
  });
});
