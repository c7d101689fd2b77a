import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";

import type { Branch, LibraryGame } from "../../core/api";
import { SettingsStore, osName } from "../../core/session";
import { LibraryScreen } from "./LibraryScreen";
import { fakeApi, installedGame, renderScreen, resetStores, setGames, useSession } from "./testing";

const where = () => screen.getByTestId("where").textContent;

const build = (version: string, id = `b-${version}`) => ({
  id,
  version,
  size: 1,
  published_at: "2025-01-01T00:00:00Z",
});
const branch = (name: string, version: string | null, platforms: string[] = ["windows-x64"]): Branch => ({
  name,
  build: version === null ? null : build(version),
  platforms,
});
const libraryGame = (slug: string, branches: Branch[] = [branch("stable", "1.0.0")]): LibraryGame => ({
  id: `id-${slug}`,
  slug,
  title: `Игра ${slug}`,
  cover_url: null,
  branches,
});

let fake: ReturnType<typeof fakeApi>;

beforeEach(() => {
  fake = fakeApi();
  useSession(fake.api);
  setGames({});
});

afterEach(() => {
  cleanup();
  resetStores();
});

const tile = (slug: string) => screen.getByRole("link", { name: `Игра ${slug}` });

describe("LibraryScreen head and tabs", () => {
  it("counts the library and every installed game, and the installed tab lists only listed ones", async () => {
    fake.data.library = [libraryGame("a"), libraryGame("b")];
    setGames({ installed: [installedGame("b"), installedGame("delisted")] });
    renderScreen(<LibraryScreen />);
    expect(await screen.findByText("2 игры · установлено 2")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Все (2)" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: "Установленные (2)" }));
    expect(screen.getAllByRole("link").map((t) => t.getAttribute("aria-label"))).toEqual(["Игра b"]);
  });

  it.each([
    [1, "1 игра · установлено 0"],
    [5, "5 игр · установлено 0"],
  ])("with %i games the subtitle reads %s", async (n, text) => {
    fake.data.library = Array.from({ length: n }, (_, i) => libraryGame(`g${i}`));
    renderScreen(<LibraryScreen />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("shows skeletons while the library loads", () => {
    fake.api.games.library.mockReturnValue(new Promise(() => {}));
    renderScreen(<LibraryScreen />);
    expect(screen.getByLabelText("Загрузка").getAttribute("aria-busy")).toBe("true");
  });

  it("an empty library offers the store", async () => {
    fake.data.library = [];
    renderScreen(<LibraryScreen />);
    expect(await screen.findByText("Библиотека пуста")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Открыть магазин" }));
    expect(where()).toBe("/");
  });

  it("a library that failed to load says so and asks again, instead of reading as empty", async () => {
    fake.data.library = new Error("Нет соединения с сервером. Проверьте интернет.");
    renderScreen(<LibraryScreen />);
    expect(await screen.findByText("Не удалось загрузить библиотеку")).toBeTruthy();
    expect(screen.getByText("Нет соединения с сервером. Проверьте интернет.")).toBeTruthy();
    expect(screen.queryByText("Библиотека пуста")).toBeNull();
    fake.data.library = [];
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Библиотека пуста")).toBeTruthy();
  });

  it("the installed tab without installed games says so", async () => {
    fake.data.library = [libraryGame("a")];
    renderScreen(<LibraryScreen />);
    fireEvent.click(await screen.findByRole("tab", { name: "Установленные (0)" }));
    expect(screen.getByText("Нет установленных игр")).toBeTruthy();
    expect(screen.getByText("Установите игру из библиотеки, чтобы она появилась здесь.")).toBeTruthy();
  });
});

describe("LibraryScreen tiles", () => {
  it.each([
    {
      name: "a running game",
      branches: [branch("stable", "2.0.0")],
      games: { installed: [installedGame("x")], running: ["x"], busy: { x: "launch" as const } },
      subtitle: "1.0.0 · 1.5 КБ",
      badge: "Запущена",
      button: null,
    },
    {
      name: "a busy game",
      branches: [branch("stable", "1.0.0")],
      games: { busy: { x: "install" as const } },
      subtitle: "Не установлена",
      badge: null,
      button: "Загрузка",
    },
    {
      name: "an installed game whose build id changed but not its version",
      branches: [{ ...branch("stable", null), build: build("1.0.0", "b-newer") }],
      games: { installed: [installedGame("x")] },
      subtitle: "1.0.0 · 1.5 КБ",
      badge: "Установлена",
      button: "Играть",
    },
    {
      name: "an installed game with a newer version",
      branches: [branch("stable", "1.1.0")],
      games: { installed: [installedGame("x")] },
      subtitle: "1.0.0 · 1.5 КБ",
      badge: "Обновление",
      button: "Играть",
    },
    {
      name: "an installed game whose branch has no build",
      branches: [branch("stable", null), branch("beta", "9.0.0")],
      games: { installed: [installedGame("x")] },
      subtitle: "1.0.0 · 1.5 КБ",
      badge: "Установлена",
      button: "Играть",
    },
    {
      name: "a game that is not installed",
      branches: [branch("stable", "1.0.0")],
      games: {},
      subtitle: "Не установлена",
      badge: null,
      button: "Установить",
    },
    {
      name: "a game without a build for this platform",
      branches: [branch("stable", null, []), branch("beta", null, ["linux-x64"])],
      games: {},
      subtitle: "Не установлена",
      badge: null,
      button: `Нет версии для ${osName}`,
    },
    {
      name: "a game whose branches list no platform",
      branches: [branch("stable", null, [])],
      games: {},
      subtitle: "Не установлена",
      badge: null,
      button: null,
    },
  ])("$name", async ({ branches, games, subtitle, badge, button }) => {
    fake.data.library = [libraryGame("x", branches)];
    setGames(games);
    renderScreen(<LibraryScreen />);
    await screen.findByText(/установлено/);
    const t = tile("x");
    expect(within(t).getByText(subtitle)).toBeTruthy();
    const badges = t.querySelector(".game-tile-badges");
    expect(badges?.textContent ?? null).toBe(badge);
    const buttons = within(t).queryAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(button === null ? [] : [button]);
    const disabled = button === "Загрузка" || button?.startsWith("Нет версии");
    if (button !== null) expect((buttons[0] as HTMLButtonElement).disabled).toBe(disabled);
  });

  it("plays the installed branch without opening the game page", async () => {
    fake.data.library = [libraryGame("x", [branch("stable", "1.0.0"), branch("beta", "2.0.0")])];
    const { launch } = setGames({ installed: [installedGame("x", { branch: "beta" })] });
    renderScreen(<LibraryScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Играть" }));
    expect(launch).toHaveBeenCalledWith("x", "Игра x", "beta");
    expect(where()).toBe("/start");
    fireEvent.click(tile("x"));
    expect(where()).toBe("/games/x");
  });

  it.each([
    ["stable, whatever branch the settings remember", [branch("beta", "2.0.0"), branch("stable", "1.0.0")], "stable"],
    [
      "the first branch with a build without a stable build",
      [branch("stable", null), branch("dev", null), branch("beta", "2.0.0"), branch("rc", "3.0.0")],
      "beta",
    ],
  ])("installs %s", async (_name, branches, expected) => {
    SettingsStore.setState({ settings: { branches: { x: "beta" } } as never });
    fake.data.library = [libraryGame("x", branches)];
    const { install } = setGames({});
    renderScreen(<LibraryScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Установить" }));
    expect(install).toHaveBeenCalledWith("x", expected);
    expect(where()).toBe("/start");
  });

  it("follows the games store as it changes", async () => {
    fake.data.library = [libraryGame("x")];
    setGames({});
    renderScreen(<LibraryScreen />);
    expect(await screen.findByRole("button", { name: "Установить" })).toBeTruthy();
    act(() => void setGames({ busy: { x: "install" } }));
    expect(await screen.findByRole("button", { name: "Загрузка" })).toBeTruthy();
    act(() => void setGames({ installed: [installedGame("x")] }));
    expect(await screen.findByRole("button", { name: "Играть" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Установленные (1)" })).toBeTruthy();
  });
});
