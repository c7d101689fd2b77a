// A scripted updater plugin: each check answers what the test queued; each download waits until the
// test emits its events and ends it.
import { vi } from "vitest";

import type { CrashReport } from "../api/records";
import { createLauncherUpdater } from "./launcherUpdater";
import type { DownloadEvent, UpdateHandle, UpdaterPlugin } from "./updater";

export interface FakeDownload {
  emit: (event: DownloadEvent) => void;
  finish: () => void;
  fail: (error: unknown) => void;
}

export interface FakeHandle extends UpdateHandle {
  download: ReturnType<typeof vi.fn<UpdateHandle["download"]>>;
  install: ReturnType<typeof vi.fn<UpdateHandle["install"]>>;
  // the download under way, once started
  current: FakeDownload | null;
}

export function fakeHandle(version = "0.4.0"): FakeHandle {
  const handle = {
    version,
    current: null as FakeDownload | null,
    download: vi.fn<UpdateHandle["download"]>(),
    install: vi.fn<UpdateHandle["install"]>(async () => undefined),
  };
  handle.download.mockImplementation(
    (onEvent) =>
      new Promise<void>((resolve, reject) => {
        handle.current = { emit: onEvent, finish: resolve, fail: reject };
      }),
  );
  return handle;
}

export function fakeUpdater() {
  const answers: Array<() => Promise<UpdateHandle | null>> = [];
  const plugin = {
    check: vi.fn<UpdaterPlugin["check"]>(async () => {
      const next = answers.shift();
      return next ? next() : null;
    }),
    restart: vi.fn<UpdaterPlugin["restart"]>(async () => undefined),
  };
  return {
    plugin,
    offer: (handle: UpdateHandle) => answers.push(async () => handle),
    nothing: () => answers.push(async () => null),
    failCheck: (error: unknown) =>
      answers.push(async () => {
        throw error;
      }),
  };
}

export function setup(options: { inApp?: boolean; canInstall?: () => boolean } = {}) {
  const updater = fakeUpdater();
  let canInstall = true;
  const deps = {
    inApp: options.inApp ?? true,
    updater: updater.plugin,
    appInfo: vi.fn(async () => ({ version: "0.3.2", os: "linux" })),
    syncSdkRuntime: vi.fn(async (): Promise<unknown> => null),
    sendCrashReport: vi.fn(async (_report: CrashReport): Promise<unknown> => undefined),
    canInstall: vi.fn(options.canInstall ?? (() => canInstall)),
  };
  const launcher = createLauncherUpdater(deps);
  return {
    launcher,
    deps,
    updater,
    setCanInstall: (value: boolean) => {
      canInstall = value;
    },
  };
}

// Lets queued promise callbacks run without moving the fake clock.
export async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
