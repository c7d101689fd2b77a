export {
  CHECK_INTERVAL_MS,
  CHECK_TIMEOUT_MS,
  INSTALL_GATE_MS,
  RESTART_NOTICE_MS,
  RETRY_DELAY_MS,
  createLauncherUpdater,
  isLauncherReleaseTarget,
  noGameBusyOrRunning,
  updateErrorText,
  useUpdateTimer,
} from "./launcherUpdater";
export type {
  CheckResult,
  LauncherUpdate,
  LauncherUpdater,
  LauncherUpdaterDeps,
  UpdateCheck,
  UpdatePhase,
  UpdateStage,
} from "./launcherUpdater";
export {
  LauncherUpdateStore,
  UpdateCheckStore,
  canInstallLauncherUpdate,
  checkLauncherUpdate,
  installLauncherUpdate,
  launcherUpdater,
  reportLauncherError,
  startUpdateTimer,
  syncSdkRuntimeQuietly,
  useLauncherUpdate,
  useUpdateCheck,
} from "./launcher";
export { nativeUpdater } from "./updater";
export type { DownloadEvent, UpdateHandle, UpdaterPlugin } from "./updater";
