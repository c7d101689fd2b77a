// The browser preview: what the native commands answer when the page runs in an ordinary
// browser. Settings and secrets live in the browser's local storage; everything else that
// needs the native side is refused.

export const previewSettings = {
  api_url: "http://127.0.0.1:8000",
  library_dir: null,
  effective_library_dir: "C:\\Users\\Player\\AppData\\Local\\Pelmoran\\games",
  concurrency: 6,
  max_mbps: null,
  close_to_tray: true,
  start_minimized: false,
  effects: true,
  discord_rpc: true,
  notifications: true,
  auto_update_games: true,
  branches: {},
} as const;

export const previewAppInfo = { version: "1.0.0-preview", os: "browser", arch: "", pinned_key: false } as const;

export const previewDeviceId = "dev-browserpreview000000000000000";

const settingsKey = "pm-settings";
const secretPrefix = "pm-secret-";

export async function nativeMock(command: string, args?: Record<string, unknown>): Promise<unknown> {
  switch (command) {
    case "device_id":
      return previewDeviceId;
    case "get_settings": {
      const stored = localStorage.getItem(settingsKey);
      const parsed: unknown = stored === null ? null : JSON.parse(stored);
      return parsed === null ? structuredClone(previewSettings) : parsed;
    }
    case "save_settings":
      localStorage.setItem(settingsKey, JSON.stringify(args?.settings));
      return undefined;
    case "secret_get":
      return localStorage.getItem(secretPrefix + args?.key);
    case "secret_set":
      localStorage.setItem(secretPrefix + args?.key, String(args?.value));
      return undefined;
    case "secret_delete":
      localStorage.removeItem(secretPrefix + args?.key);
      return undefined;
    case "installed_games":
    case "running_games":
      return [];
    case "app_info":
      return { ...previewAppInfo };
    default:
      throw { kind: "other", message: "Доступно только в приложении Pelmoran" };
  }
}
