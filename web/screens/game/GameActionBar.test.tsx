import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import type { Game } from "../../core/api";
import { ApiError } from "../../core/api";
import { nativeCommands } from "../../core/native";
import { osName } from "../../core/session";
import { GameActionBar } from "./index";
import {
  branch,
  build,
  game,
  installed,
  progress,
  renderAt,
  resetWorld,
  setGames,
  toastRecorder,
  useWorld,
  type GameWorld,
} from "./testing";

afterEach(() => {
  cleanup();
  resetWorld();
  vi.restoreAllMocks();
});

function open(g: Game, world: GameWorld = {}) {
  const fakes = useWorld(world);
  const view = renderAt(<GameActionBar game={g} />);
  return { ...fakes, ...view };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const query = (name: string | RegExp) => screen.queryByRole("button", { name });
const secondary = ["Проверить файлы", "Открыть папку", "Удалить"];

const twoBranches = () =>
  game({ branches: [branch("stable", build("1.0.0")), branch("beta", build("1.0.0", "beta-build"))] });

describe("main control", () => {
  it.each<[string, Game, GameWorld, string]>([
    ["a free game not owned", game({ owned: false, is_free: true }), {}, "Добавить в библиотеку"],
    ["not installed", game(), {}, "Установить · 1.5 ГБ"],
    ["installed, current", game(), { installed: installed() }, "Играть"],
    ["installed, running", game(), { installed: installed(), running: true }, "Закрыть игру"],
    ["installed, older version", game(), { installed: installed("0.9.0") }, "Обновить до 1.0.0"],
    ["running with an update", game(), { installed: installed("0.9.0"), running: true }, "Обновить до 1.0.0"],
    ["same version, newer build id", game(), { installed: installed("1.0.0", "stable", "old") }, "Играть"],
    ["no build on the branch", game({ branches: [branch("stable")] }), {}, "Скоро"],
    ["no branches at all", game({ branches: [] }), {}, "Скоро"],
    [
      "a branch naming platforms",
      game({ branches: [branch("stable", null, ["windows-x64"])] }),
      {},
      `Нет версии для ${osName}`,
    ],
    ["remembered branch gone", twoBranches(), { branches: { demo: "nightly" } }, "Установить · 1.5 ГБ"],
  ])("%s: %s", (_case, g, world, text) => {
    open(g, world);
    expect(button(text)).toBeTruthy();
  });

  it("shows only the price for a paid game that is not owned", () => {
    const { container } = open(game({ owned: false, is_free: false, price_kopecks: 49900 }));
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(container.querySelector(".game-price")?.textContent).toBe("499 ₽");
  });

  it.each([
    [installed("1.2.0"), "Установлено1.2.0 · 2.0 КБ"],
    [undefined, "Версия1.0.0"],
  ])("shows the version beside the button", (record, text) => {
    const { container } = open(game(), { installed: record });
    expect(container.querySelector(".game-aside")?.textContent).toBe(text);
  });

  it.each([
    ["Установить · 1.5 ГБ", {}, "install", ["demo", "beta"]],
    ["Обновить до 1.0.0", { installed: installed("1.0.0", "stable") }, "install", ["demo", "beta"]],
    ["Играть", { installed: installed("1.0.0", "beta", "beta-build") }, "launch", ["demo", "Демо", "beta"]],
  ] as const)("%s calls %s with the chosen branch", (text, world, action, args) => {
    const { actions } = open(twoBranches(), { ...world, branches: { demo: "beta" } });
    fireEvent.click(button(text));
    expect(actions[action]).toHaveBeenCalledWith(...args);
  });

  it("stops a running game", () => {
    const { actions } = open(game(), { installed: installed(), running: true });
    expect(button("Закрыть игру").getAttribute("data-tip")).toBe(
      "Закрыть игру (как крестиком окна; через 5 с — принудительно)",
    );
    fireEvent.click(button("Закрыть игру"));
    expect(actions.stop).toHaveBeenCalledWith("demo");
  });

  it("spins Играть during a launch and hides the secondary buttons", () => {
    const { actions } = open(game(), { installed: installed(), busy: "launch" });
    const play = button("Играть") as HTMLButtonElement;
    expect(play.disabled).toBe(true);
    expect(play.querySelector(".spinner")).not.toBeNull();
    fireEvent.click(play);
    expect(actions.launch).not.toHaveBeenCalled();
    for (const name of secondary) expect(query(name)).toBeNull();
  });

  it.each([
    ["install", "Подготовка…"],
    ["verify", "Проверка файлов…"],
  ] as const)("puts the progress box in place during %s, without a cancel button before progress", (busy, text) => {
    open(game(), { installed: installed(), busy });
    expect(screen.getByText(text)).toBeTruthy();
    expect(query("Играть")).toBeNull();
    expect(query("Отменить")).toBeNull();
  });

  it("redraws the box on progress and cancels through the store", () => {
    const { actions } = open(game(), { busy: "install" });
    setGames({
      progress: { demo: progress({ downloaded_bytes: 1024, download_total_bytes: 4096, bytes_per_sec: 512 }) },
    });
    expect(screen.getByText("Загрузка 1.0 КБ из 4.0 КБ")).toBeTruthy();
    expect(screen.getByText("512 Б/с · ~1 мин")).toBeTruthy();
    fireEvent.click(button("Отменить"));
    expect(actions.cancel).toHaveBeenCalledWith("demo");
  });

  it("switches between Играть and Закрыть игру on game-state", () => {
    open(game(), { installed: installed() });
    setGames({ running: { demo: true } });
    expect(button("Закрыть игру")).toBeTruthy();
    setGames({ running: { demo: false } });
    expect(button("Играть")).toBeTruthy();
  });
});

describe("claim", () => {
  it("adds a free game, refetches the game and then the library, and says so", async () => {
    const toasts = toastRecorder();
    toasts.mark();
    const g = game({ owned: false, is_free: true });
    const { api, client } = open(g);
    const order: string[] = [];
    const invalidate = vi.spyOn(client, "invalidateQueries").mockImplementation(async (filters) => {
      order.push(JSON.stringify(filters?.queryKey));
    });
    let finish!: () => void;
    api.games.claim.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));

    fireEvent.click(button("Добавить в библиотеку"));
    const claimButton = button("Добавить в библиотеку") as HTMLButtonElement;
    expect(claimButton.disabled).toBe(true);
    expect(api.games.claim).toHaveBeenCalledWith("demo");

    await act(async () => finish());
    await waitFor(() => expect(toasts.list()).toEqual([["success", "Добавлено в библиотеку", "Демо"]]));
    expect(order).toEqual(['["game","demo"]', '["library"]']);
    expect(invalidate).toHaveBeenCalledTimes(2);
    expect((button("Добавить в библиотеку") as HTMLButtonElement).disabled).toBe(false);
  });

  it("reports a failed claim and stays not owned", async () => {
    const toasts = toastRecorder();
    toasts.mark();
    const { api } = open(game({ owned: false, is_free: true }));
    api.games.claim.mockRejectedValue(new ApiError(409, "conflict", "Игра недоступна"));
    fireEvent.click(button("Добавить в библиотеку"));
    await waitFor(() => expect(toasts.list()).toEqual([["error", "Не удалось добавить", "Игра недоступна"]]));
    expect((button("Добавить в библиотеку") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("branch choice", () => {
  const select = () => screen.getByRole("combobox") as HTMLSelectElement;

  it("lists the branches in the game's order with their versions", () => {
    const g = game({ branches: [branch("stable", build("1.0.0")), branch("beta", build("1.1.0")), branch("dev")] });
    open(g, { branches: { demo: "beta" } });
    expect([...select().options].map((o) => [o.value, o.textContent])).toEqual([
      ["stable", "Стабильная (1.0.0)"],
      ["beta", "beta (1.1.0)"],
      ["dev", "dev"],
    ]);
    expect(select().value).toBe("beta");
  });

  it.each([
    ["one branch", game(), true],
    ["not owned", game({ owned: false, branches: twoBranches().branches }), true],
    ["owned with two branches", twoBranches(), false],
  ])("is shown only for an owned game with several branches: %s", (_case, g, hidden) => {
    open(g);
    expect(screen.queryByRole("combobox") === null).toBe(hidden);
  });

  it("saves the whole map and offers the switch at once, even with the same version text", async () => {
    const { updateSettings, actions } = open(twoBranches(), {
      installed: installed("1.0.0", "stable"),
      branches: { other: "beta" },
    });
    expect(button("Играть")).toBeTruthy();
    await act(async () => fireEvent.change(select(), { target: { value: "beta" } }));
    expect(updateSettings).toHaveBeenCalledWith({ branches: { other: "beta", demo: "beta" } });
    expect(actions.install).not.toHaveBeenCalled();
    fireEvent.click(button("Обновить до 1.0.0"));
    expect(actions.install).toHaveBeenCalledWith("demo", "beta");
  });

  it("keeps the old choice when the settings cannot be saved", async () => {
    const { updateSettings } = open(twoBranches(), { installed: installed() });
    updateSettings.mockRejectedValue("save_settings failed");
    await act(async () => fireEvent.change(select(), { target: { value: "beta" } }));
    expect(select().value).toBe("stable");
    expect(button("Играть")).toBeTruthy();
  });

  it.each<[string, GameWorld]>([
    ["busy", { installed: installed(), busy: "launch" }],
    ["running", { installed: installed(), running: true }],
  ])("is disabled while %s", (_case, world) => {
    open(twoBranches(), world);
    expect(select().disabled).toBe(true);
  });
});

describe("secondary actions", () => {
  it("are shown only for an installed, idle game", () => {
    open(game());
    for (const name of secondary) expect(query(name)).toBeNull();
    cleanup();
    open(game(), { installed: installed() });
    for (const name of secondary) expect(button(name).getAttribute("data-tip")).toBe(name);
  });

  it("disables verify and remove while the game runs, not the folder", () => {
    open(game(), { installed: installed("0.9.0"), running: true });
    expect((button("Проверить файлы") as HTMLButtonElement).disabled).toBe(true);
    expect((button("Удалить") as HTMLButtonElement).disabled).toBe(true);
    expect((button("Открыть папку") as HTMLButtonElement).disabled).toBe(false);
  });

  it("verifies the chosen branch", () => {
    const { actions } = open(twoBranches(), { installed: installed(), branches: { demo: "beta" } });
    fireEvent.click(button("Проверить файлы"));
    expect(actions.install).toHaveBeenCalledWith("demo", "beta", { verify: true });
  });

  it.each([
    ["opens the folder without a toast", null, []],
    [
      "says why the folder did not open",
      { kind: "other", message: "no program opens folders on this desktop" },
      [["error", "Не удалось открыть папку", "no program opens folders on this desktop"]],
    ],
    [
      "words a tagged refusal",
      { kind: "not_installed" },
      [["error", "Не удалось открыть папку", "Игра не установлена"]],
    ],
  ])("%s", async (_, failure, expected) => {
    const openDir = vi.spyOn(nativeCommands, "openGameDir");
    if (failure) openDir.mockRejectedValue(failure);
    else openDir.mockResolvedValue(null);
    const toasts = toastRecorder();
    toasts.mark();
    open(game(), { installed: installed() });
    await act(async () => fireEvent.click(button("Открыть папку")));
    expect(openDir).toHaveBeenCalledWith("demo");
    expect(toasts.list()).toEqual(expected);
  });

  it("asks before removing and removes after the dialog closed", () => {
    const { actions } = open(game(), { installed: installed() });
    fireEvent.click(button("Удалить"));
    const dialog = screen.getByRole("dialog", { name: "Удалить игру?" });
    expect(within(dialog).getByText(/^Файлы «Демо» будут удалены с компьютера\./).textContent).toBe(
      "Файлы «Демо» будут удалены с компьютера. Игра останется в библиотеке, облачные сохранения и достижения не пострадают.",
    );
    actions.uninstall.mockImplementation(async () => {
      expect(screen.queryByRole("dialog")).toBeNull();
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Удалить" }));
    expect(actions.uninstall).toHaveBeenCalledWith("demo");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["Отмена", () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Отмена" }))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the backdrop", () => fireEvent.mouseDown(document.querySelector(".modal-backdrop")!)],
  ])("closes the dialog without removing on %s", (_case, close) => {
    const { actions } = open(game(), { installed: installed() });
    fireEvent.click(button("Удалить"));
    act(close);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(actions.uninstall).not.toHaveBeenCalled();
  });
});
