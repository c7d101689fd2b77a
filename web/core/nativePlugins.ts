// The shell's own commands ("plugin:…"), loaded on first use. The shell runs each only when the
// calling window has been granted it; the others reject with "Command … not allowed by ACL".
import { invokeNative } from "./nativeBridge";

// ---- the calling window (the custom title bar) ----
export const minimizeWindow = () => invokeNative<null>("plugin:window|minimize");
export const toggleMaximizeWindow = () => invokeNative<null>("plugin:window|toggle_maximize");
export const closeWindow = () => invokeNative<null>("plugin:window|close");

// ---- opener: http, https, mailto and tel addresses only ----
export const openUrl = (url: string) => invokeNative<null>("plugin:opener|open_url", { url });

// ---- folder or file dialog: the chosen path (a list with `multiple`), null when cancelled ----
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}
export const openDialog = (options: OpenDialogOptions) =>
  invokeNative<string | string[] | null>("plugin:dialog|open", { options: { ...options } });

// ---- start with the session ----
export const autostartIsEnabled = () => invokeNative<boolean>("plugin:autostart|is_enabled");
export const autostartEnable = () => invokeNative<null>("plugin:autostart|enable");
export const autostartDisable = () => invokeNative<null>("plugin:autostart|disable");

// ---- the launcher itself ----
export const restartApp = () => invokeNative<null>("plugin:process|restart");
export const checkForUpdate = (options: { timeout?: number } = {}) =>
  invokeNative<unknown>("plugin:updater|check", { ...options });
