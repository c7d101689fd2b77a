// The page's one launcher updater, wired to the shell, the session's API client and the games store.
import { GamesStore } from "../games";
import { inApp, nativeCommands } from "../native";
import { AuthStore } from "../session";
import { createLauncherUpdater, noGameBusyOrRunning, useUpdateTimer } from "./launcherUpdater";
import type { LauncherUpdate, UpdateCheck } from "./launcherUpdater";
import { nativeUpdater } from "./updater";

export const launcherUpdater = createLauncherUpdater({
  inApp,
  updater: nativeUpdater,
  appInfo: () => nativeCommands.appInfo(),
  syncSdkRuntime: () => nativeCommands.syncSdkRuntime(),
  // The current client, so a signed-in player's report carries the access token.
  sendCrashReport: (report) => AuthStore.getState().api.content.crash(report),
  canInstall: () => noGameBusyOrRunning(GamesStore.getState()),
});

export const LauncherUpdateStore = launcherUpdater.launcherUpdate;
export const UpdateCheckStore = launcherUpdater.updateCheck;

export const {
  checkLauncherUpdate,
  installLauncherUpdate,
  reportLauncherError,
  canInstallLauncherUpdate,
  syncSdkRuntimeQuietly,
} = launcherUpdater;

export function useLauncherUpdate(): LauncherUpdate | null {
  return LauncherUpdateStore();
}

export function useUpdateCheck(): UpdateCheck {
  return UpdateCheckStore();
}

// Mounted once by the application root, in every session status. It is a hook: its body is
// written under a `use` name so that the hooks rule checks it, and the page knows it by the name
// below.
function useLauncherUpdateTimer(): void {
  useUpdateTimer(launcherUpdater);
}
export const startUpdateTimer: () => void = useLauncherUpdateTimer;
