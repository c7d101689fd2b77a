import { beforeEach, describe, expect, it, vi } from "vitest";

import { downloadEventName, nativeUpdater } from "./updater";
import type { DownloadEvent } from "./updater";

const bridge = vi.hoisted(() => ({
  invokeNative: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  listenNative: vi.fn<(event: string, handler: (payload: unknown) => void) => Promise<() => void>>(),
}));
vi.mock("../nativeBridge", () => bridge);

let emit: (payload: unknown) => void = () => {};
const unlisten = vi.fn();

beforeEach(() => {
  vi.clearAllMocks();
  bridge.listenNative.mockImplementation(async (_event, handler) => {
    emit = handler;
    return unlisten;
  });
});

describe("nativeUpdater", () => {
  it("asks the shell with the time-out and reads an offer", async () => {
    bridge.invokeNative.mockResolvedValueOnce(null).mockResolvedValueOnce({ rid: 7, version: "0.4.0" });
    await expect(nativeUpdater.check({ timeout: 30000 })).resolves.toBeNull();
    const handle = await nativeUpdater.check({ timeout: 30000 });
    expect(handle?.version).toBe("0.4.0");
    expect(bridge.invokeNative).toHaveBeenCalledWith("plugin:updater|check", { timeout: 30000 });
  });

  it.each([
    [
      "the shell's rejection",
      () => bridge.invokeNative.mockRejectedValueOnce("the launcher updater is not available yet"),
    ],
    ["an answer without an update id", () => bridge.invokeNative.mockResolvedValueOnce({ version: "0.4.0" })],
  ])("fails the check on %s", async (_name, arrange) => {
    arrange();
    await expect(nativeUpdater.check({ timeout: 30000 })).rejects.toBeDefined();
  });

  it("passes on only its own download's events and stops listening when done", async () => {
    bridge.invokeNative.mockResolvedValueOnce({ rid: 7, version: "0.4.0" });
    const handle = (await nativeUpdater.check({ timeout: 30000 }))!;
    bridge.invokeNative.mockImplementationOnce(async () => {
      emit({ rid: 7, event: "Started", data: { contentLength: 300 } });
      emit({ rid: 8, event: "Progress", data: { chunkLength: 99 } });
      emit({ rid: 7, event: "Progress", data: { chunkLength: 100 } });
      emit({ rid: 7, event: "Started", data: {} });
      emit({ rid: 7, event: "Finished" });
      return null;
    });
    const events: DownloadEvent[] = [];
    await handle.download((event) => events.push(event));

    expect(bridge.listenNative).toHaveBeenCalledWith(downloadEventName, expect.any(Function));
    expect(bridge.invokeNative).toHaveBeenLastCalledWith("plugin:updater|download", { rid: 7 });
    expect(events).toEqual([
      { event: "Started", data: { contentLength: 300 } },
      { event: "Progress", data: { chunkLength: 100 } },
      { event: "Started", data: { contentLength: null } },
      { event: "Finished" },
    ]);
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("stops listening when the download fails, and installs and restarts through the shell", async () => {
    bridge.invokeNative.mockResolvedValueOnce({ rid: 3, version: "0.4.0" });
    const handle = (await nativeUpdater.check({ timeout: 30000 }))!;
    bridge.invokeNative.mockRejectedValueOnce("download failed");
    await expect(handle.download(() => {})).rejects.toBe("download failed");
    expect(unlisten).toHaveBeenCalledTimes(1);

    bridge.invokeNative.mockResolvedValue(null);
    await handle.install();
    await nativeUpdater.restart();
    expect(bridge.invokeNative.mock.calls.slice(-2)).toEqual([
      ["plugin:updater|install", { rid: 3 }],
      ["plugin:process|restart"],
    ]);
  });
});
