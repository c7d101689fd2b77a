import { describe, expect, it, vi } from "vitest";

import type { Game } from "../api/records";
import type { Settings } from "../native";
import { ApiError } from "../api/ApiError";
import { queryClient } from "../queryClient";
import { build, deferred, gameRecord, installedGame, report, settle, setup } from "./testing";

function withGames(games: Record<string, Game>, settings: { auto_update_games?: boolean } = {}) {
  const t = setup({ settings });
  t.api.games.get.mockImplementation(async (slug) => {
    const game = games[slug];
    if (!game) throw new ApiError(404, "not_found", "Игра не найдена");
    return game;
  });
  return t;
}

function installAll(t: ReturnType<typeof setup>, ...records: ReturnType<typeof installedGame>[]) {
  t.disk.installed = records;
  t.store.setState({
    installed: Object.fromEntries(records.map((r) => [r.slug, r])),
    installedOrder: records.map((r) => r.slug),
  });
}

const newer = (slug: string, id = "b2", version = "1.1.0") =>
  gameRecord(slug, [{ name: "main", build: build(id, version) }]);

describe("auto-update queue", () => {
  it("installs a newer build of the installed branch, with a toast naming the title and version", async () => {
    const t = withGames({ demo: newer("demo", "b2", "1.1.0") });
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates();
    expect(t.toasts[0]).toEqual(["info", "Обновляем Игра demo", "Версия 1.1.0"]);
    expect(t.api.games.manifest).toHaveBeenCalledWith("demo", "main");
    expect(t.native.install).toHaveBeenCalledWith(expect.anything(), "platform-key", false);
    // The answer went through the cache, where the game page finds it.
    expect(t.queries.getQueryData(["game", "demo"])).toEqual(newer("demo", "b2", "1.1.0"));
  });

  it.each<[string, Game]>([
    ["a build with the same id, whatever its version", newer("demo", "b1", "9.9.9")],
    ["a vanished branch", gameRecord("demo", [{ name: "beta", build: build("b2", "2.0") }])],
    ["a branch without a build", gameRecord("demo", [{ name: "main", build: null }])],
  ])("leaves alone %s", async (_name, game) => {
    const t = withGames({ demo: game });
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates();
    expect(t.native.install).not.toHaveBeenCalled();
    expect(t.toasts).toEqual([]);
  });

  it("installs a new build id even with the same version text", async () => {
    const t = withGames({ demo: newer("demo", "b2", "1.0.0") });
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates("demo");
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("asks the platform every time, fresh data in the cache notwithstanding", async () => {
    const t = withGames({ demo: newer("demo", "b1") });
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates();
    await t.queueGameUpdates();
    expect(t.api.games.get).toHaveBeenCalledTimes(2);
  });

  it("queues only installed games", async () => {
    const t = withGames({ other: newer("other") });
    await t.queueGameUpdates("other");
    expect(t.api.games.get).not.toHaveBeenCalled();
  });

  it("empties the queue while auto-update is off and installs nothing after it is switched on", async () => {
    const t = withGames({ demo: newer("demo") }, { auto_update_games: false });
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates();
    expect(t.api.games.get).not.toHaveBeenCalled();

    t.held.settings = { ...t.held.settings!, auto_update_games: true };
    await t.runGameUpdates();
    expect(t.api.games.get).not.toHaveBeenCalled();

    await t.queueGameUpdates();
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("empties the queue when the settings are missing", async () => {
    const t = withGames({ demo: newer("demo") });
    t.held.settings = null;
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates();
    t.held.settings = { auto_update_games: true } as Settings;
    await t.runGameUpdates();
    expect(t.api.games.get).not.toHaveBeenCalled();
  });

  it("keeps a running game queued and updates it right after it exits", async () => {
    const t = withGames({ demo: newer("demo") });
    t.listenGameEvents(() => void t.runGameUpdates());
    installAll(t, installedGame("demo", "b1"));
    t.emit("game-state", { slug: "demo", running: true, exit_code: null, play_seconds: 0 });
    await t.queueGameUpdates();
    expect(t.api.games.get).not.toHaveBeenCalled();

    t.emit("game-state", { slug: "demo", running: false, exit_code: 0, play_seconds: 30 });
    await settle(50);
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("skips a busy game and keeps it queued", async () => {
    const t = withGames({ demo: newer("demo") });
    installAll(t, installedGame("demo", "b1"));
    t.store.setState({ busy: { demo: "launch" } });
    await t.queueGameUpdates();
    expect(t.api.games.get).not.toHaveBeenCalled();
    t.store.setState({ busy: {} });
    await t.runGameUpdates();
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("drops a game whose request failed until the next trigger", async () => {
    const t = withGames({});
    installAll(t, installedGame("demo", "b1"));
    await t.queueGameUpdates();
    await t.runGameUpdates();
    expect(t.api.games.get).toHaveBeenCalledTimes(1);
    expect(t.toasts).toEqual([]);
  });

  it("updates one game at a time and leaves slugs queued during a pass for the next one", async () => {
    const t = withGames({ alpha: newer("alpha"), beta: newer("beta"), gamma: newer("gamma") });
    installAll(t, installedGame("alpha", "b1"), installedGame("beta", "b1"), installedGame("gamma", "b1"));
    const first = deferred<typeof report>();
    t.native.install.mockReturnValueOnce(first.promise);

    t.store.setState({ busy: { gamma: "install" } });
    const pass = t.queueGameUpdates("alpha");
    await t.queueGameUpdates("beta"); // a second call during the pass returns at once
    t.store.setState({ busy: {} });
    await settle();
    expect(t.native.install).toHaveBeenCalledTimes(1);
    expect(t.api.games.get).toHaveBeenCalledTimes(1);

    first.resolve(report);
    await pass;
    expect(t.api.games.get.mock.calls.map(([slug]) => slug)).toEqual(["alpha"]);

    await t.runGameUpdates();
    expect(t.api.games.get.mock.calls.map(([slug]) => slug)).toEqual(["alpha", "beta"]);
    expect(t.native.install).toHaveBeenCalledTimes(2);
  });

  it("a forgotten queue ends the pass in progress after its current game", async () => {
    const t = withGames({ alpha: newer("alpha"), beta: newer("beta") });
    installAll(t, installedGame("alpha", "b1"), installedGame("beta", "b1"));
    const first = deferred<typeof report>();
    t.native.install.mockReturnValueOnce(first.promise);

    const pass = t.queueGameUpdates();
    await settle();
    t.forgetQueuedUpdates();
    first.resolve(report);
    await pass;
    await t.runGameUpdates();

    expect(t.api.games.get.mock.calls.map(([slug]) => slug)).toEqual(["alpha"]);
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("ends a pass whose step failed, so the next one can run", async () => {
    const t = withGames({ alpha: newer("alpha"), beta: newer("beta") });
    installAll(t, installedGame("alpha", "b1"), installedGame("beta", "b1"));
    t.native.installed.mockRejectedValueOnce("library unreadable");
    await expect(t.queueGameUpdates()).resolves.toBeUndefined();
    expect(t.api.games.get).toHaveBeenCalledTimes(1);
    await t.runGameUpdates();
    expect(t.api.games.get.mock.calls.map(([slug]) => slug)).toEqual(["alpha", "beta"]);
  });

  it("lets the page's cache retry a failed game request once, then moves on", async () => {
    vi.useFakeTimers();
    try {
      const t = setup({ queries: queryClient });
      t.api.games.get.mockRejectedValueOnce(new ApiError(0, "network", "Сеть недоступна"));
      t.api.games.get.mockRejectedValueOnce(new ApiError(0, "network", "Сеть недоступна"));
      t.api.games.get.mockResolvedValue(newer("beta"));
      installAll(t, installedGame("alpha", "b1"), installedGame("beta", "b1"));
      const pass = t.queueGameUpdates();
      await vi.advanceTimersByTimeAsync(999);
      expect(t.api.games.get).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1);
      await pass;
      expect(t.api.games.get.mock.calls.map(([slug]) => slug)).toEqual(["alpha", "alpha", "beta"]);
      expect(t.native.install).toHaveBeenCalledTimes(1);
      expect(t.toasts[0]).toEqual(["info", "Обновляем Игра beta", "Версия 1.1.0"]);
    } finally {
      queryClient.clear();
      vi.useRealTimers();
    }
  });
});
