// The player's settings as the page holds them: loaded by the session's start-up (which builds its
// client for their `api_url`), replaced as a whole by every change. The session store follows a
// changed `api_url` with a new client; this store knows nothing of the session.
import { nativeCommands } from "../native";
import type { Settings, SettingsWithLibrary } from "../native";
import { createStore } from "./createStore";
import type { UseStore } from "./createStore";

export interface SettingsState {
  settings: SettingsWithLibrary | null;
  updateSettings: (patch: Partial<Settings>) => Promise<void>;
}

export interface SettingsDeps {
  native?: Pick<typeof nativeCommands, "saveSettings">;
}

export function createSettingsStore(deps: SettingsDeps = {}): UseStore<SettingsState> {
  const native = deps.native ?? nativeCommands;
  return createStore<SettingsState>((set, get) => ({
    settings: null,

    // Each change merges into the settings it found when it began; a failed save changes nothing.
    async updateSettings(patch) {
      const merged = { ...get().settings, ...patch } as SettingsWithLibrary;
      await native.saveSettings(merged);
      set({ settings: merged });
    },
  }));
}

export const SettingsStore: UseStore<SettingsState> = createSettingsStore();
