// The launcher's own update: the page-wide update state, the check and download, the install that
// waits until nothing runs, the restart, the failure reports and the quiet SDK runtime sync.
import { useEffect } from "react";

import type { CrashReport } from "../api/records";
import { createStore } from "../session/createStore";
import type { UseStore } from "../session/createStore";
import { updateTarget } from "../session/platform";
import { toast } from "../../ui/toast";
import type { DownloadEvent, UpdateHandle, UpdaterPlugin } from "./updater";

export const CHECK_INTERVAL_MS = 600_000;
export const RETRY_DELAY_MS = 60_000;
export const CHECK_TIMEOUT_MS = 30_000;
export const INSTALL_GATE_MS = 3_000;
export const RESTART_NOTICE_MS = 4_000;

export type UpdatePhase = "downloading" | "ready" | "installing";

export interface LauncherUpdate {
  version: string;
  phase: UpdatePhase;
  // null while the download's total size is unknown
  progress: number | null;
  installNow: () => Promise<void>;
}

export type CheckResult = "update" | "up_to_date" | "error";

export interface UpdateCheck {
  checking: boolean;
  lastCheck: number | null;
  lastResult: CheckResult | null;
  error: string | null;
}

export type UpdateStage = "проверка" | "скачивание" | "установка";

export interface LauncherUpdaterDeps {
  inApp: boolean;
  updater: UpdaterPlugin;
  appInfo: () => Promise<{ version: string; os: string }>;
  syncSdkRuntime: () => Promise<unknown>;
  sendCrashReport: (report: CrashReport) => Promise<unknown>;
  canInstall: () => boolean;
  now?: () => number;
}

export interface LauncherUpdater {
  launcherUpdate: UseStore<LauncherUpdate | null>;
  updateCheck: UseStore<UpdateCheck>;
  checkLauncherUpdate: (manual: boolean) => Promise<void>;
  installLauncherUpdate: (handle: UpdateHandle) => Promise<void>;
  reportLauncherError: (stage: UpdateStage, error: unknown) => Promise<void>;
  canInstallLauncherUpdate: () => boolean;
  syncSdkRuntimeQuietly: () => void;
}

export const initialUpdateCheck: UpdateCheck = { checking: false, lastCheck: null, lastResult: null, error: null };

// Plugin calls and native commands fail with their text; an exception shows its type and message.
export function updateErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (typeof error === "object" && error !== null && "message" in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

// The updater's own failures carry a short text for the player and the technical detail apart;
// only the report carries the detail.
export function updateErrorDetail(error: unknown): string | null {
  if (typeof error !== "object" || error === null || !("detail" in error)) return null;
  const detail = (error as { detail: unknown }).detail;
  return typeof detail === "string" && detail !== "" ? detail : null;
}

// An `app_release` live message concerns this launcher for its own target and its "-deb" form.
export function isLauncherReleaseTarget(target: unknown, releaseTarget: string = updateTarget): boolean {
  return target === releaseTarget || target === `${releaseTarget}-deb`;
}

// The install gate: no slug busy (install, verify or launch) and no game flagged as running.
export function noGameBusyOrRunning(games: {
  busy: Readonly<Record<string, unknown>>;
  running: Readonly<Record<string, boolean>>;
}): boolean {
  return (
    Object.values(games.busy).every((kind) => kind === undefined) &&
    Object.values(games.running).every((running) => running !== true)
  );
}

export function createLauncherUpdater(deps: LauncherUpdaterDeps): LauncherUpdater {
  const now = deps.now ?? (() => Date.now());
  const launcherUpdate = createStore<LauncherUpdate | null>(() => null);
  const updateCheck = createStore<UpdateCheck>(() => ({ ...initialUpdateCheck }));
  const reported = new Set<string>();
  let retry: ReturnType<typeof setTimeout> | null = null;
  // The update the current value stands for.
  let active: UpdateHandle | null = null;

  const setUpdate = (value: LauncherUpdate | null) => launcherUpdate.setState(value, true);

  // Every change is a new value; nothing changes once the update is no longer the current one.
  function changeUpdate(handle: UpdateHandle, change: Partial<Omit<LauncherUpdate, "installNow">>) {
    const current = launcherUpdate.getState();
    if (!current || active !== handle) return;
    setUpdate({ ...current, ...change });
  }

  function cancelRetry() {
    if (retry !== null) clearTimeout(retry);
    retry = null;
  }

  function scheduleRetry() {
    cancelRetry();
    retry = setTimeout(() => {
      retry = null;
      void checkLauncherUpdate(false);
    }, RETRY_DELAY_MS);
  }

  async function reportLauncherError(stage: UpdateStage, error: unknown): Promise<void> {
    const text = updateErrorText(error);
    const detail = updateErrorDetail(error);
    const message = `Обновление лаунчера: ${stage}: ${text}${detail === null ? "" : ` (${detail})`}`;
    updateCheck.setState({ lastResult: "error", error: `${stage}: ${text}` });
    if (reported.has(message)) return;
    // Taken before sending, so a send that fails is not tried again.
    reported.add(message);
    try {
      const info = await deps.appInfo();
      await deps.sendCrashReport({ app: "launcher", version: info.version, os: info.os, message });
    } catch {
      // a report that cannot be sent is dropped
    }
  }

  function startInstallGate(handle: UpdateHandle) {
    const poll = setInterval(() => {
      const current = launcherUpdate.getState();
      if (!current || active !== handle || current.phase !== "ready") {
        clearInterval(poll);
        return;
      }
      if (!deps.canInstall()) return;
      clearInterval(poll);
      toast("Лаунчер обновляется", `Версия ${current.version}, перезапуск через несколько секунд`);
      // Tested only at the tick: what starts during the notice does not stop the install.
      setTimeout(() => void current.installNow(), RESTART_NOTICE_MS);
    }, INSTALL_GATE_MS);
  }

  async function installLauncherUpdate(handle: UpdateHandle): Promise<void> {
    const current = launcherUpdate.getState();
    // Only a downloaded update installs; a second press while installing does nothing.
    if (!current || active !== handle || current.phase !== "ready") return;
    changeUpdate(handle, { phase: "installing" });
    try {
      await handle.install();
      await deps.updater.restart();
    } catch (error) {
      void reportLauncherError("установка", error);
      toast.error("Не удалось обновить лаунчер", updateErrorText(error));
      changeUpdate(handle, { phase: "ready" });
    }
  }

  async function checkLauncherUpdate(manual: boolean): Promise<void> {
    if (!deps.inApp) {
      if (manual) toast("Обновления", "Проверка работает только в установленном лаунчере");
      return;
    }
    const pending = launcherUpdate.getState();
    if (updateCheck.getState().checking || pending) {
      if (manual && pending && (pending.phase === "ready" || pending.phase === "installing")) {
        toast("Обновление уже скачано", `Версия ${pending.version} установится, когда закончатся игра и загрузки`);
      }
      return;
    }
    cancelRetry();
    updateCheck.setState({ checking: true });
    let stage: UpdateStage = "проверка";
    try {
      const handle = await deps.updater.check({ timeout: CHECK_TIMEOUT_MS });
      updateCheck.setState({ lastCheck: now(), error: null, lastResult: handle ? "update" : "up_to_date" });
      if (!handle) {
        if (manual) toast.success("Обновлений нет", "У вас последняя версия лаунчера");
        return;
      }

      stage = "скачивание";
      active = handle;
      setUpdate({
        version: handle.version,
        phase: "downloading",
        progress: null,
        installNow: () => installLauncherUpdate(handle),
      });
      let total = 0;
      let received = 0;
      await handle.download((event: DownloadEvent) => {
        if (event.event === "Started") {
          total = event.data.contentLength ?? 0;
        } else if (event.event === "Progress" && total !== 0) {
          received += event.data.chunkLength;
          changeUpdate(handle, { progress: Math.min(1, received / total) });
        }
      });
      changeUpdate(handle, { phase: "ready", progress: 1 });
      startInstallGate(handle);
    } catch (error) {
      // A partial update is dropped; the retry starts again from the check.
      active = null;
      setUpdate(null);
      updateCheck.setState({ lastCheck: now() });
      void reportLauncherError(stage, error);
      if (manual) toast.error("Не удалось проверить обновления", updateErrorText(error));
      scheduleRetry();
    } finally {
      updateCheck.setState({ checking: false });
    }
  }

  function syncSdkRuntimeQuietly() {
    if (!deps.inApp) return;
    try {
      deps.syncSdkRuntime().catch(() => {});
    } catch {
      // its failure never concerns the player
    }
  }

  return {
    launcherUpdate,
    updateCheck,
    checkLauncherUpdate,
    installLauncherUpdate,
    reportLauncherError,
    canInstallLauncherUpdate: () => deps.canInstall(),
    syncSdkRuntimeQuietly,
  };
}

// The timer the application root mounts once: a check and a sync at once, then every 10 minutes.
export function useUpdateTimer(launcher: Pick<LauncherUpdater, "checkLauncherUpdate" | "syncSdkRuntimeQuietly">) {
  useEffect(() => {
    const run = () => {
      void launcher.checkLauncherUpdate(false);
      launcher.syncSdkRuntimeQuietly();
    };
    run();
    const timer = setInterval(run, CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [launcher]);
}
