import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { inApp, invokeNative, listenNative, nativeCommands, openExternal } from "./native";
import { missingBridgeText, refuseWithoutBridge } from "./nativeBridge";
import { nativeMock, previewSettings } from "./nativeMock";

describe("the launcher's build without the shell's bridge", () => {
  it("refuses every command with a text that says so, keeps no secret itself and says it once", async () => {
    localStorage.clear();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const command of ["secret_set", "get_settings", "launch_game"]) {
      await expect(refuseWithoutBridge(command)).rejects.toEqual({ kind: "other", message: missingBridgeText });
    }
    expect(localStorage.length).toBe(0);
    expect(logged).toHaveBeenCalledOnce();
    logged.mockRestore();
  });
});

describe("browser preview", () => {
  beforeEach(() => localStorage.clear());

  it("knows it is not in the app", () => {
    expect(inApp).toBe(false);
  });

  it.each([
    ["device_id", undefined, "dev-browserpreview000000000000000"],
    ["app_info", undefined, { version: "1.0.0-preview", os: "browser", arch: "", pinned_key: false }],
    ["installed_games", undefined, []],
    ["running_games", undefined, []],
    ["get_settings", undefined, previewSettings],
    ["secret_get", { key: "refresh_token" }, null],
  ])("%s answers the preview value", async (command, args, expected) => {
    await expect(invokeNative(command, args)).resolves.toEqual(expected);
  });

  it.each(["install_game", "launch_game", "popup", "sync_sdk_runtime", "system_login_code", "plugin:window|minimize"])(
    "%s is refused with the tagged error",
    async (command) => {
      await expect(invokeNative(command, {})).rejects.toEqual({
        kind: "other",
        message: "Доступно только в приложении Pelmoran",
      });
    },
  );

  it("answers the preview device id of 33 characters", async () => {
    expect(await nativeCommands.deviceId()).toHaveLength(33);
  });

  it("keeps saved settings as they were saved, unknown keys included", async () => {
    const saved = { ...previewSettings, api_url: "http://127.0.0.1:8787", extra: [1, 2] };
    await expect(nativeCommands.saveSettings(saved)).resolves.toBeUndefined();
    expect(localStorage.getItem("pm-settings")).toBe(JSON.stringify(saved));
    await expect(nativeCommands.getSettings()).resolves.toEqual(saved);
  });

  it("falls back to the preview settings when null is stored, and fails on broken JSON", async () => {
    localStorage.setItem("pm-settings", "null");
    await expect(nativeMock("get_settings")).resolves.toEqual(previewSettings);
    localStorage.setItem("pm-settings", "{broken");
    await expect(nativeMock("get_settings")).rejects.toBeInstanceOf(SyntaxError);
  });

  it("stores, reads and deletes a secret under its pm- key", async () => {
    await expect(nativeCommands.secretGet("refresh_token")).resolves.toBeNull();
    await nativeCommands.secretSet("refresh_token", "abc");
    expect(localStorage.getItem("pm-secret-refresh_token")).toBe("abc");
    await expect(nativeCommands.secretGet("refresh_token")).resolves.toBe("abc");
    await nativeCommands.secretDelete("refresh_token");
    await expect(nativeCommands.secretGet("refresh_token")).resolves.toBeNull();
  });

  it("the preview settings are a fresh copy each time", async () => {
    const first = (await nativeCommands.getSettings()) as { branches: Record<string, string> };
    first.branches.demo = "beta";
    await expect(nativeCommands.getSettings()).resolves.toEqual(previewSettings);
  });

  it("listenNative never calls its handler and unsubscribes any number of times", async () => {
    const handler = vi.fn();
    const unlisten = await listenNative("game-state", handler);
    unlisten();
    unlisten();
    expect(handler).not.toHaveBeenCalled();
  });

  it("openExternal opens a new tab without a reference back", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal("https://example.test/");
    expect(open).toHaveBeenCalledWith("https://example.test/", "_blank", "noopener");
    open.mockRestore();
  });
});

describe("inside the app", () => {
  const listeners = new Map<number, (payload: unknown) => void>();
  const bridge = {
    label: "main",
    invoke: vi.fn(),
    listen: vi.fn((_event: string, handler: (payload: unknown) => void) => {
      listeners.set(listeners.size + 1, handler);
      return listeners.size;
    }),
    unlisten: vi.fn(),
  };

  beforeEach(() => {
    vi.resetModules();
    window.__PELMORAN_IPC__ = bridge;
  });
  afterEach(() => {
    delete window.__PELMORAN_IPC__;
    vi.clearAllMocks();
  });

  it("passes commands and arguments through and keeps the rejection value unchanged", async () => {
    const native = await import("./native");
    expect(native.inApp).toBe(true);
    bridge.invoke.mockResolvedValueOnce({ downloaded_files: 1 });
    await native.nativeCommands.install({ game: "demo" }, null, true);
    expect(bridge.invoke).toHaveBeenLastCalledWith("install_game", {
      manifest: { game: "demo" },
      publicKey: null,
      verify: true,
    });
    bridge.invoke.mockResolvedValueOnce("dev-x");
    await native.nativeCommands.deviceId();
    expect(bridge.invoke).toHaveBeenLastCalledWith("device_id");
    const error = { kind: "no_space", needed: 1, available: 0 };
    bridge.invoke.mockRejectedValueOnce(error);
    await expect(native.nativeCommands.stopGame("demo")).rejects.toBe(error);
  });

  it("hands the payload alone to the handler and unsubscribes once", async () => {
    const native = await import("./native");
    const handler = vi.fn();
    const unlisten = await native.listenNative("game-state", handler);
    const payload = { slug: "demo", running: true, exit_code: null, play_seconds: 0 };
    listeners.get(bridge.listen.mock.results[0].value as number)?.(payload);
    expect(handler).toHaveBeenCalledWith(payload);
    unlisten();
    unlisten();
    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
    expect(bridge.unlisten).toHaveBeenCalledWith("game-state", bridge.listen.mock.results[0].value);
  });

  it("opens external addresses through the opener", async () => {
    const native = await import("./native");
    bridge.invoke.mockResolvedValueOnce(null);
    await native.openExternal("mailto:support@pelmoran.net");
    expect(bridge.invoke).toHaveBeenLastCalledWith("plugin:opener|open_url", { url: "mailto:support@pelmoran.net" });
  });
});
