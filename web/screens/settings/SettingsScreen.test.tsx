import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";

import type { AppInfo, SettingsWithLibrary } from "../../core/native";
import type { User } from "../../core/api/records";
import { AuthStore, SettingsStore } from "../../core/session";
import { baseSettings } from "../../core/session/testing";
import type { fakeNative } from "../../core/session/testing";
import { toastList } from "../../ui/toast";
import { SettingsScreen } from "./index";

// The page on Linux: the system's name comes from the platform constants alone.
vi.mock("../../core/session/platform", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/session/platform")>()),
  osName: "Linux",
}));

const h = vi.hoisted(() => ({
  inApp: true,
  native: null as unknown as ReturnType<typeof fakeNative>["native"],
  built: [] as unknown[],
  appInfo: vi.fn(),
  refreshInstalled: vi.fn(),
  openDialog: vi.fn(),
  autostartIsEnabled: vi.fn(),
  autostartEnable: vi.fn(),
  autostartDisable: vi.fn(),
}));

vi.mock("../../core/native", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../core/native")>();
  return {
    ...actual,
    get inApp() {
      return h.inApp;
    },
    nativeCommands: { ...actual.nativeCommands, appInfo: h.appInfo },
  };
});

vi.mock("../../core/nativePlugins", () => ({
  openDialog: h.openDialog,
  autostartIsEnabled: h.autostartIsEnabled,
  autostartEnable: h.autostartEnable,
  autostartDisable: h.autostartDisable,
}));

// The real session store over a fake native side, so a failed save_settings really keeps the old settings.
vi.mock("../../core/session", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../core/session")>();
  const fakes = await import("../../core/session/testing");
  h.native = fakes.fakeNative().native;
  const clients = fakes.fakeClientFactory(fakes.fakeServer());
  h.built = clients.built;
  const settings = actual.createSettingsStore({ native: h.native });
  return {
    ...actual,
    SettingsStore: settings,
    AuthStore: actual.createAuthStore({ native: h.native, makeClient: clients.makeClient, settings }),
  };
});

vi.mock("../../core/games", () => ({
  GamesStore: { getState: () => ({ refreshInstalled: h.refreshInstalled }) },
}));

vi.mock("./LauncherUpdatePanel", () => ({
  LauncherUpdatePanel: ({ version }: { version?: string }) => <div data-testid="update-panel">{version ?? "-"}</div>,
}));

const appInfo: AppInfo = {
  version: "0.3.2",
  os: "windows",
  arch: "x86_64",
  pinned_key: true,
  platform: "windows-x64",
  tray: true,
};

function player(role: string): User {
  return { id: "u1", username: "player", display_name: "Player", role } as User;
}

let firstToast = 0;
const newToasts = () =>
  toastList()
    .filter((t) => t.id >= firstToast)
    .map((t) => [t.kind, t.title, t.body ?? null]);

function open(settings: Partial<SettingsWithLibrary> = {}, role = "user") {
  act(() => {
    SettingsStore.setState({ settings: { ...baseSettings, ...settings } });
    AuthStore.setState({ user: player(role) });
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <SettingsScreen />
    </QueryClientProvider>,
  );
}

const sw = (name: string) => screen.getByRole("switch", { name: new RegExp(`^${name}`) }) as HTMLInputElement;
const box = (label: string) => screen.getByRole("spinbutton", { name: new RegExp(`^${label}`) }) as HTMLInputElement;
const lastSaved = () => h.native.saveSettings.mock.lastCall?.[0] as SettingsWithLibrary;

beforeEach(() => {
  h.inApp = true;
  h.native.saveSettings.mockReset().mockResolvedValue(null);
  h.appInfo.mockReset().mockResolvedValue(appInfo);
  h.refreshInstalled.mockReset().mockResolvedValue(undefined);
  h.openDialog.mockReset();
  h.autostartIsEnabled.mockReset().mockResolvedValue(false);
  h.autostartEnable.mockReset().mockResolvedValue(null);
  h.autostartDisable.mockReset().mockResolvedValue(null);
  // Each test loads its settings afresh, as start-up does, not as a change of address.
  SettingsStore.setState({ settings: null });
  h.built.length = 0;
  firstToast = (toastList().at(-1)?.id ?? 0) + 1;
});

afterEach(cleanup);

describe("SettingsScreen", () => {
  it("shows nothing until the settings are loaded", () => {
    act(() => SettingsStore.setState({ settings: null }));
    const { container } = render(
      <QueryClientProvider client={new QueryClient()}>
        <SettingsScreen />
      </QueryClientProvider>,
    );
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["Сворачивать в трей при закрытии", "close_to_tray"],
    ["Запускать свёрнутым", "start_minimized"],
    ["Уведомления", "notifications"],
    ["Обновлять игры автоматически", "auto_update_games"],
    ["Эффекты интерфейса", "effects"],
    ["Статус в Discord", "discord_rpc"],
  ] as const)("%s saves %s at once, with the whole record", async (label, key) => {
    open();
    const before = sw(label).checked;
    expect(before).toBe(baseSettings[key]);
    fireEvent.click(sw(label));
    await waitFor(() => expect(SettingsStore.getState().settings?.[key]).toBe(!before));
    expect(h.native.saveSettings).toHaveBeenCalledTimes(1);
    expect(lastSaved()).toEqual({ ...baseSettings, [key]: !before });
    expect(sw(label).checked).toBe(!before);
    expect(newToasts()).toEqual([]);
  });

  it.each([
    ["Потоков загрузки", "20", "concurrency", 20, "20"],
    ["Потоков загрузки", "", "concurrency", 6, "6"],
    ["Потоков загрузки", "0", "concurrency", 6, "6"],
    ["Ограничение скорости, МБ/с", "", "max_mbps", null, ""],
    ["Ограничение скорости, МБ/с", "0", "max_mbps", 0, "0"],
    ["Ограничение скорости, МБ/с", "2.5", "max_mbps", 2.5, "2.5"],
  ] as const)("%s typed %j saves %s = %j", async (label, text, key, saved, shown) => {
    open({ concurrency: 8, max_mbps: 12 });
    fireEvent.change(box(label), { target: { value: text } });
    await waitFor(() => expect(SettingsStore.getState().settings?.[key]).toBe(saved));
    expect(lastSaved()[key]).toBe(saved);
    expect(box(label).value).toBe(shown);
  });

  it("gives the speed limit its bounds and step, the thread count its bounds", () => {
    open();
    expect([box("Ограничение скорости").min, box("Ограничение скорости").step]).toEqual(["0", "0.5"]);
    expect([box("Потоков загрузки").min, box("Потоков загрузки").max]).toEqual(["1", "16"]);
    expect(box("Ограничение скорости").value).toBe("");
  });

  describe("a failed save", () => {
    it.each([
      ["a switch", () => fireEvent.click(sw("Уведомления")), () => expect(sw("Уведомления").checked).toBe(true)],
      [
        "a fractional thread count",
        () => fireEvent.change(box("Потоков загрузки"), { target: { value: "2.5" } }),
        () => expect(box("Потоков загрузки").value).toBe("6"),
      ],
    ])("on %s shows nothing and keeps the stored value", async (_, change, stillOld) => {
      h.native.saveSettings.mockRejectedValue(new Error("settings.json: доступ запрещён"));
      open();
      change();
      await waitFor(() => expect(h.native.saveSettings).toHaveBeenCalled());
      await act(async () => {});
      expect(newToasts()).toEqual([]);
      expect(SettingsStore.getState().settings).toEqual(baseSettings);
      stillOld();
    });
  });

  describe("library folder", () => {
    it("shows the chosen folder, else the folder games go to", () => {
      open({ library_dir: "/data/games" });
      expect(screen.getByDisplayValue("/data/games")).toHaveProperty("readOnly", true);
      cleanup();
      open({ library_dir: null });
      expect(screen.getByDisplayValue(baseSettings.effective_library_dir)).toBeTruthy();
    });

    it("saves the chosen folder, then reads the installed list again, then says so", async () => {
      h.openDialog.mockResolvedValue("/mnt/big/games");
      open();
      fireEvent.click(screen.getByRole("button", { name: "Изменить" }));
      await waitFor(() => expect(newToasts()).toHaveLength(1));
      expect(h.openDialog).toHaveBeenCalledWith({ directory: true, title: "Папка для игр" });
      expect(lastSaved().library_dir).toBe("/mnt/big/games");
      expect(h.refreshInstalled).toHaveBeenCalledTimes(1);
      expect(h.refreshInstalled.mock.invocationCallOrder[0]).toBeGreaterThan(
        h.native.saveSettings.mock.invocationCallOrder[0],
      );
      expect(newToasts()).toEqual([["success", "Папка изменена", "Новые игры будут устанавливаться сюда"]]);
      expect(screen.getByDisplayValue("/mnt/big/games")).toBeTruthy();
    });

    it.each([
      ["cancelled", () => h.openDialog.mockResolvedValue(null)],
      ["failed", () => h.openDialog.mockRejectedValue("dialog broke")],
    ])("a %s dialog changes nothing", async (_, arrange) => {
      arrange();
      open();
      fireEvent.click(screen.getByRole("button", { name: "Изменить" }));
      await waitFor(() => expect(h.openDialog).toHaveBeenCalled());
      await act(async () => {});
      expect(h.native.saveSettings).not.toHaveBeenCalled();
      expect(h.refreshInstalled).not.toHaveBeenCalled();
      expect(newToasts()).toEqual([]);
    });

    it("after a failed save neither reads the list again nor reports success", async () => {
      h.openDialog.mockResolvedValue("/readonly/games");
      h.native.saveSettings.mockRejectedValue("Read-only file system");
      open();
      fireEvent.click(screen.getByRole("button", { name: "Изменить" }));
      await waitFor(() => expect(h.native.saveSettings).toHaveBeenCalled());
      await act(async () => {});
      expect(newToasts()).toEqual([]);
      expect(h.refreshInstalled).not.toHaveBeenCalled();
      expect(screen.getByDisplayValue(baseSettings.effective_library_dir)).toBeTruthy();
    });

    it("is disabled outside the app", () => {
      h.inApp = false;
      open();
      expect(screen.getByRole("button", { name: "Изменить" })).toHaveProperty("disabled", true);
    });
  });

  describe("autostart", () => {
    it("shows what the plugin answers and switches through enable/disable, then asks again", async () => {
      h.autostartIsEnabled.mockResolvedValue(true);
      open();
      await waitFor(() => expect(sw("Запускать вместе с Linux").checked).toBe(true));

      h.autostartIsEnabled.mockResolvedValue(false);
      fireEvent.click(sw("Запускать вместе с Linux"));
      await waitFor(() => expect(sw("Запускать вместе с Linux").checked).toBe(false));
      expect(h.autostartDisable).toHaveBeenCalledTimes(1);
      expect(h.autostartIsEnabled).toHaveBeenCalledTimes(2);

      // The entry could not be written: the switch shows the plugin's answer, not the click.
      fireEvent.click(sw("Запускать вместе с Linux"));
      await waitFor(() => expect(h.autostartIsEnabled).toHaveBeenCalledTimes(3));
      expect(h.autostartEnable).toHaveBeenCalledTimes(1);
      expect(sw("Запускать вместе с Linux").checked).toBe(false);
      expect(h.native.saveSettings).not.toHaveBeenCalled();
    });

    it("keeps its state when the plugin fails", async () => {
      h.autostartEnable.mockRejectedValue("no autostart folder");
      open();
      await waitFor(() => expect(h.autostartIsEnabled).toHaveBeenCalledTimes(1));
      fireEvent.click(sw("Запускать вместе с Linux"));
      await waitFor(() => expect(h.autostartEnable).toHaveBeenCalled());
      await act(async () => {});
      expect(sw("Запускать вместе с Linux").checked).toBe(false);
      expect(newToasts()).toEqual([]);
    });

    it("stays off outside the app and switching it changes nothing", async () => {
      h.inApp = false;
      open();
      fireEvent.click(sw("Запускать вместе с Linux"));
      await act(async () => {});
      expect(sw("Запускать вместе с Linux").checked).toBe(false);
      expect([h.autostartIsEnabled, h.autostartEnable, h.autostartDisable].map((f) => f.mock.calls.length)).toEqual([
        0, 0, 0,
      ]);
    });
  });

  describe("developer section", () => {
    it.each([
      ["developer", true],
      ["admin", true],
      ["user", false],
      ["moderator", false],
    ])("role %s sees it: %s", (role, shown) => {
      open({}, role);
      expect(screen.queryByText("Для разработчиков") !== null).toBe(shown);
      expect(screen.queryByRole("button", { name: "Сохранить" }) !== null).toBe(shown);
    });

    it("is hidden without a signed-in user", () => {
      open({}, "developer");
      act(() => AuthStore.setState({ user: null }));
      expect(screen.queryByText("Для разработчиков")).toBeNull();
    });

    const addressBox = () => screen.getByRole("textbox", { name: /^Адрес API/ }) as HTMLInputElement;

    it("saves the address as typed, untrimmed, only on its button", async () => {
      open({}, "developer");
      expect(addressBox().value).toBe(baseSettings.api_url);
      fireEvent.change(addressBox(), { target: { value: " http://127.0.0.1:9000 " } });
      expect(h.native.saveSettings).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
      await waitFor(() => expect(newToasts()).toEqual([["info", "API изменён", null]]));
      expect(SettingsStore.getState().settings?.api_url).toBe(" http://127.0.0.1:9000 ");
    });

    it("stores an empty address and keeps the current client", async () => {
      open({}, "admin");
      const client = AuthStore.getState().api;
      fireEvent.change(addressBox(), { target: { value: "" } });
      fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
      await waitFor(() => expect(newToasts()).toEqual([["info", "API изменён", null]]));
      expect(lastSaved().api_url).toBe("");
      expect(AuthStore.getState().api).toBe(client);
      expect(h.built).toHaveLength(0);
    });

    it("after a failed save keeps the typed text and says no 'API изменён'", async () => {
      h.native.saveSettings.mockRejectedValue("disk full");
      open({}, "developer");
      fireEvent.change(addressBox(), { target: { value: "http://127.0.0.1:9001" } });
      fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
      await waitFor(() => expect(h.native.saveSettings).toHaveBeenCalled());
      await act(async () => {});
      expect(newToasts()).toEqual([]);
      expect(addressBox().value).toBe("http://127.0.0.1:9001");
      expect(SettingsStore.getState().settings?.api_url).toBe(baseSettings.api_url);
    });
  });

  describe("footer and update card", () => {
    it.each([
      [appInfo, "Pelmoran Launcher 0.3.2 · windows x86_64 · ключ платформы закреплён", "0.3.2"],
      [
        { version: "1.0.0-preview", os: "browser", arch: "x86_64", pinned_key: false },
        "Pelmoran Launcher 1.0.0-preview · browser x86_64",
        "1.0.0-preview",
      ],
    ])("reads app_info %#", async (info, line, version) => {
      h.appInfo.mockResolvedValue(info);
      open();
      expect(await screen.findByText(line)).toBeTruthy();
      expect(screen.getByTestId("update-panel").textContent).toBe(version);
      expect(screen.getByText("Pelmoran Studio", { selector: "span" })).toBeTruthy();
    });

    it("leaves the values empty until app_info answers", () => {
      h.appInfo.mockReturnValue(new Promise(() => {}));
      open();
      expect(screen.getByText((_, el) => el?.textContent === "Pelmoran Launcher  ·  ")).toBeTruthy();
      expect(screen.getByTestId("update-panel").textContent).toBe("-");
    });
  });
});
