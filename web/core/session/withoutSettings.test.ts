import { afterEach, describe, expect, it, vi } from "vitest";

import { createAuthStore } from "./authStore";
import { createSettingsStore } from "./settingsStore";
import { fakeNative } from "./testing";

afterEach(() => vi.unstubAllGlobals());

describe("a page that could not read its settings", () => {
  it.each([["getSettings"], ["deviceId"]] as const)(
    "when %s fails sends nothing to the placeholder address: sign-in fails as offline",
    async (command) => {
      const fetch = vi.fn();
      vi.stubGlobal("fetch", fetch);
      const { native } = fakeNative({});
      native[command].mockRejectedValue("Нет связи с лаунчером");
      const store = createAuthStore({ native, settings: createSettingsStore({ native }) });

      await store.getState().init();

      expect(store.getState().status).toBe("anonymous");
      const api = store.getState().api;
      await expect(api.auth.providers()).rejects.toMatchObject({ code: "network" });
      await expect(store.getState().login("alice", "secret")).rejects.toMatchObject({ code: "network" });
      expect(fetch).not.toHaveBeenCalled();
    },
  );
});
