// The page's list of the native side's own commands (the shell's "plugin:" commands aside). The
// native command table holds exactly these names; a native test compares the two.
export const nativeCommandNames = [
  "popup",
  "app_info",
  "device_id",
  "stop_game",
  "secret_get",
  "secret_set",
  "popup_idle",
  "launch_game",
  "get_settings",
  "install_game",
  "save_settings",
  "secret_delete",
  "open_game_dir",
  "running_games",
  "cancel_install",
  "uninstall_game",
  "installed_games",
  "discord_activity",
  "sync_sdk_runtime",
  "system_login_code",
] as const;

export type NativeCommand = (typeof nativeCommandNames)[number];
