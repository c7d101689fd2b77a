// The page's typed road to the native side: the records of the native side, the command wrappers
// and opening an address outside. The bridge itself is nativeBridge.ts.
import { inApp, invokeNative } from "./nativeBridge";
import type { NativeCommand } from "./nativeCommandNames";

// ---- records of the native side --------------------------------------------------------------

export interface AppInfo {
  version: string;
  os: string;
  arch: string;
  pinned_key: boolean;
  platform?: string; // absent in the browser preview
  tray?: boolean; // absent in the browser preview
}

export interface Settings {
  api_url: string;
  library_dir: string | null;
  concurrency: number;
  max_mbps: number | null;
  close_to_tray: boolean;
  start_minimized: boolean;
  effects: boolean;
  discord_rpc: boolean;
  notifications: boolean;
  auto_update_games: boolean;
  branches: Record<string, string>;
}

// What get_settings answers: the settings plus the folder games actually go to.
export type SettingsWithLibrary = Settings & { effective_library_dir: string };

export interface InstalledGame {
  slug: string;
  branch: string;
  version: string;
  build_id: string;
  dir: string;
  complete: boolean;
  size: number;
}

export interface InstallReport {
  downloaded_files: number;
  downloaded_bytes: number;
  removed_files: number;
  repaired: string[];
}

export type InstallPhase = "checking" | "downloading" | "finalizing" | "done";

export interface InstallProgress {
  phase: InstallPhase;
  checked_files: number;
  total_files: number;
  downloaded_bytes: number;
  download_total_bytes: number;
  bytes_per_sec: number;
}

// Payload of the install-progress event.
export interface InstallProgressEvent {
  slug: string;
  progress: InstallProgress;
}

export interface LaunchArgs {
  slug: string;
  title: string;
  ticket: string;
  api_url: string;
}

// Payload of the game-state event.
export interface GameState {
  slug: string;
  running: boolean;
  exit_code: number | null;
  play_seconds: number;
}

// The rejection of the game and install commands.
export type AppError =
  | { kind: "cancelled" }
  | { kind: "no_space"; needed: number; available: number }
  | { kind: "link_expired" }
  | { kind: "signature"; message: string }
  | { kind: "files_changed"; files: string[] }
  | { kind: "already_running" }
  | { kind: "not_installed" }
  | { kind: "other"; message: string };

// A command of the native table, typed by the page's list of them.
function command<T>(name: NativeCommand, args?: Record<string, unknown>): Promise<T> {
  return invokeNative<T>(name, args);
}

export const nativeCommands = {
  deviceId: () => command<string>("device_id"),
  systemLoginCode: () => command<string | null>("system_login_code"),
  getSettings: () => command<SettingsWithLibrary>("get_settings"),
  saveSettings: (settings: Settings | SettingsWithLibrary) => command<null>("save_settings", { settings }),
  appInfo: () => command<AppInfo>("app_info"),
  secretGet: (key: string) => command<string | null>("secret_get", { key }),
  secretSet: (key: string, value: string) => command<null>("secret_set", { key, value }),
  secretDelete: (key: string) => command<null>("secret_delete", { key }),
  installed: () => command<InstalledGame[]>("installed_games"),
  // `manifest` goes on exactly as the platform API delivered it.
  install: (manifest: unknown, publicKey: string | null, verify: boolean) =>
    command<InstallReport>("install_game", { manifest, publicKey, verify }),
  cancelInstall: (slug: string) => command<null>("cancel_install", { slug }),
  uninstall: (slug: string) => command<number | null>("uninstall_game", { slug }),
  openGameDir: (slug: string) => command<null>("open_game_dir", { slug }),
  running: () => command<string[]>("running_games"),
  launch: (args: LaunchArgs) => command<null>("launch_game", { args }),
  stopGame: (slug: string) => command<null>("stop_game", { slug }),
  popup: (card: unknown) => command<null>("popup", { card }),
  syncSdkRuntime: () => command<string | null>("sync_sdk_runtime"),
  discord: (details: string, status: string) => command<null>("discord_activity", { details, status }),
};

// Opens a web, mail or phone address in the player's own browser or mail program.
export async function openExternal(url: string): Promise<void> {
  if (inApp) {
    const plugins = await import("./nativePlugins");
    await plugins.openUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener");
}

export { dragRegionAttribute, inApp, invokeNative, listenNative } from "./nativeBridge";
export type { PelmoranIpc } from "./nativeBridge";
export { isInstallError, installErrorText, errorText } from "./errors";
