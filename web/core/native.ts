// The page's one road to the native side: the bridge that the desktop shell injects, the typed
// command wrappers, native events, and the browser preview that answers when there is no shell.
import type { NativeCommand } from "./nativeCommandNames";
import { nativeMock } from "./nativeMock";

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

export type NativeEvent = "install-progress" | "game-state" | "deep-link" | "popup";

// ---- the shell's script bridge ---------------------------------------------------------------

export interface PelmoranIpc {
  readonly label: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __PELMORAN_IPC__?: PelmoranIpc;
  }
}

// Taken once when the page loads; the shell defines it before any page script runs.
const ipc: PelmoranIpc | undefined = typeof window === "undefined" ? undefined : window.__PELMORAN_IPC__;

// True inside the desktop shell, false in an ordinary browser (the preview).
export const inApp: boolean = ipc !== undefined;

// The attribute that makes an element a drag region of the frameless window: present (or "true")
// drags when the element itself is pressed, "deep" for any press inside, "false" never.
export const dragRegionAttribute = "data-pelmoran-drag-region";

export function invokeNative<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (ipc) return (args === undefined ? ipc.invoke(command) : ipc.invoke(command, args)) as Promise<T>;
  return nativeMock(command, args) as Promise<T>;
}

// Resolves to an unsubscribe function that may be called any number of times.
export function listenNative<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!ipc) return Promise.resolve(() => {});
  const bridge = ipc;
  const id = bridge.listen(event, handler as (payload: unknown) => void);
  let subscribed = true;
  return Promise.resolve(() => {
    if (!subscribed) return;
    subscribed = false;
    bridge.unlisten(event, id);
  });
}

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

export { nativeMock } from "./nativeMock";
export { isInstallError, installErrorText, errorText } from "./errors";
