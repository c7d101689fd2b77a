import { describe, expect, it } from "vitest";

import { ApiError } from "../api/ApiError";
import type { AppError, InstallProgress } from "../native";
import { createGames } from "./gamesStore";
import type { BusyKind } from "./gamesStore";
import { deferred, installedGame, manifest, report, settle, setup } from "./testing";

const progress: InstallProgress = {
  phase: "downloading",
  checked_files: 3,
  total_files: 3,
  downloaded_bytes: 50,
  download_total_bytes: 100,
  bytes_per_sec: 25,
};

describe("install", () => {
  it.each<BusyKind>(["install", "verify", "launch"])("refuses a slug busy with %s, silently", async (kind) => {
    const t = setup();
    t.store.setState({ busy: { demo: kind } });
    await expect(t.store.getState().install("demo", "main")).resolves.toBe(false);
    expect(t.toasts).toEqual([]);
    expect(t.api.games.manifest).not.toHaveBeenCalled();
    expect(t.native.install).not.toHaveBeenCalled();
    expect(t.store.getState().busy.demo).toBe(kind);
  });

  it("lets only the first of two calls for one slug through", async () => {
    const t = setup();
    const held = deferred<typeof report>();
    t.native.install.mockReturnValueOnce(held.promise);
    const first = t.store.getState().install("demo", "main");
    const second = t.store.getState().install("demo", "main", { verify: true });
    await expect(second).resolves.toBe(false);
    await settle();
    expect(t.store.getState().busy.demo).toBe("install");
    held.resolve(report);
    await expect(first).resolves.toBe(true);
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("installs with the key and the manifest as received, then refreshes before answering", async () => {
    const t = setup();
    const served = { ...manifest("demo", "1.2.0"), cdn: { base: "http://127.0.0.1:1/", query: "sig=x", expires: 9 } };
    t.api.games.manifest.mockResolvedValueOnce(served);
    t.native.install.mockImplementationOnce(async () => {
      t.disk.installed = [installedGame("demo", "build-1.2.0")];
      return report;
    });
    const done = t.store.getState().install("demo", "main");
    expect(t.store.getState().busy.demo).toBe("install");
    await expect(done).resolves.toBe(true);

    expect(t.api.games.manifest).toHaveBeenCalledWith("demo", "main");
    expect(t.native.install).toHaveBeenCalledWith(served, "platform-key", false);
    expect(t.toasts).toEqual([["success", "Готово к игре", "demo 1.2.0"]]);
    const state = t.store.getState();
    expect(state.installed.demo?.build_id).toBe("build-1.2.0");
    expect(state.busy.demo).toBeUndefined();
  });

  it("titles a verify by its own name and names the slug and version, not the game's title", async () => {
    const t = setup();
    t.api.games.manifest.mockResolvedValueOnce(manifest("demo", "2.0.1"));
    const done = t.store.getState().install("demo", "main", { verify: true });
    expect(t.store.getState().busy.demo).toBe("verify");
    await expect(done).resolves.toBe(true);
    expect(t.native.install).toHaveBeenCalledWith(expect.anything(), "platform-key", true);
    expect(t.toasts).toEqual([["success", "Проверка завершена", "demo 2.0.1"]]);
  });

  it("fetches a fresh manifest once when the links expired, and succeeds with it", async () => {
    const t = setup();
    const fresh = manifest("demo", "1.0.1");
    t.api.games.manifest.mockResolvedValueOnce(manifest("demo", "1.0.0")).mockResolvedValueOnce(fresh);
    t.native.install.mockRejectedValueOnce({ kind: "link_expired" });
    await expect(t.store.getState().install("demo", "main")).resolves.toBe(true);
    expect(t.native.install).toHaveBeenLastCalledWith(fresh, "platform-key", false);
    expect(t.toasts).toEqual([["success", "Готово к игре", "demo 1.0.1"]]);
  });

  it("gives up after the second expired link", async () => {
    const t = setup();
    t.native.install.mockRejectedValue({ kind: "link_expired" });
    await expect(t.store.getState().install("demo", "main")).resolves.toBe(false);
    expect(t.api.games.manifest).toHaveBeenCalledTimes(2);
    expect(t.native.install).toHaveBeenCalledTimes(2);
    expect(t.toasts).toEqual([["error", "Не удалось установить", "Ссылка на файлы устарела, попробуйте ещё раз"]]);
  });

  it.each<[string, unknown, string]>([
    [
      "a command error",
      { kind: "no_space", needed: 2 * 2 ** 30, available: 2 ** 30 },
      "Недостаточно места: нужно 2.0 ГБ, свободно 1.0 ГБ",
    ],
    ["a second install", { kind: "other", message: "Установка уже идёт" }, "Установка уже идёт"],
    [
      "a signature failure",
      { kind: "signature", message: "manifest is not signed" },
      "Подпись сборки не прошла проверку: manifest is not signed",
    ],
  ])("words %s with the install error text", async (_name, error, text) => {
    const t = setup();
    t.native.install.mockRejectedValueOnce(error);
    await expect(t.store.getState().install("demo", "main")).resolves.toBe(false);
    expect(t.toasts).toEqual([["error", "Не удалось установить", text]]);
  });

  it("words a failed manifest request with its message and never invokes the install", async () => {
    const t = setup();
    t.api.games.manifest.mockRejectedValueOnce(new ApiError(404, "not_found", "Сборка не найдена"));
    await expect(t.store.getState().install("demo", "beta", { verify: true })).resolves.toBe(false);
    expect(t.native.install).not.toHaveBeenCalled();
    expect(t.toasts).toEqual([["error", "Не удалось установить", "Сборка не найдена"]]);
    expect(t.store.getState().busy.demo).toBeUndefined();
  });

  it("ends a cancelled install without a toast, with its progress gone and the list refreshed", async () => {
    const t = setup();
    t.listenGameEvents(() => {});
    const held = deferred<typeof report>();
    t.native.install.mockReturnValueOnce(held.promise);
    const done = t.store.getState().install("demo", "main");
    await settle();
    t.emit("install-progress", { slug: "demo", progress });
    expect(t.store.getState().progress.demo).toEqual(progress);

    await t.store.getState().cancel("demo");
    expect(t.native.cancelInstall).toHaveBeenCalledWith("demo");
    held.reject({ kind: "cancelled" } satisfies AppError);

    const refreshesBefore = t.native.installed.mock.calls.length;
    await expect(done).resolves.toBe(false);
    expect(t.toasts).toEqual([]);
    expect(t.store.getState().progress.demo).toBeUndefined();
    expect(t.store.getState().busy.demo).toBeUndefined();
    expect(t.native.installed.mock.calls.length).toBe(refreshesBefore + 1);
  });

  it("answers only after the refresh, and fails with it", async () => {
    const t = setup();
    const listed = deferred<never[]>();
    t.native.installed.mockReturnValueOnce(listed.promise);
    let answered = false;
    const done = t.store
      .getState()
      .install("demo", "main")
      .finally(() => (answered = true));
    await settle();
    expect(answered).toBe(false);
    listed.reject(new Error("library unreadable"));
    await expect(done).rejects.toThrow("library unreadable");
  });

  it("keeps concurrent installs of two games apart", async () => {
    const t = setup();
    t.listenGameEvents(() => {});
    const a = deferred<typeof report>();
    const b = deferred<typeof report>();
    t.native.install.mockReturnValueOnce(a.promise).mockReturnValueOnce(b.promise);
    // "2048" reports first: the order of reports holds though number-like keys sort first.
    const first = t.store.getState().install("2048", "main");
    const second = t.store.getState().install("beta", "main");
    await settle();
    t.emit("install-progress", { slug: "2048", progress });
    t.emit("install-progress", { slug: "beta", progress: { ...progress, phase: "checking" } });
    t.emit("install-progress", { slug: "2048", progress });
    expect(t.store.getState().progressOrder).toEqual(["2048", "beta"]);
    a.resolve(report);
    await first;
    const state = t.store.getState();
    expect(state.busy).toEqual({ beta: "install" });
    expect(Object.keys(state.progress)).toEqual(["beta"]);
    expect(state.progressOrder).toEqual(["beta"]);
    b.resolve(report);
    await second;
  });

  it('treats every valid slug as its own key, "constructor" included', async () => {
    const t = setup();
    await expect(t.store.getState().install("constructor", "main")).resolves.toBe(true);
    expect(t.native.install).toHaveBeenCalledTimes(1);
  });

  it("shows the preview's refusal outside the desktop shell", async () => {
    const t = setup();
    // The real native road: in a plain page the preview answers.
    const games = createGames({ auth: t.auth, notify: t.notify });
    await expect(games.store.getState().install("demo", "main")).resolves.toBe(false);
    expect(t.toasts).toEqual([["error", "Не удалось установить", "Доступно только в приложении Pelmoran"]]);
  });
});

describe("fetchPublicKey", () => {
  it("asks the key set again while it has answered no key", async () => {
    const t = setup();
    t.api.games.jwks.mockResolvedValueOnce({ keys: [] });
    await t.store.getState().install("demo", "main");
    expect(t.native.install).toHaveBeenLastCalledWith(expect.anything(), null, false);
    expect(t.store.getState().publicKey).toBeNull();

    await t.store.getState().install("demo", "main");
    await t.store.getState().install("demo", "main");
    expect(t.native.install).toHaveBeenLastCalledWith(expect.anything(), "platform-key", false);
    expect(t.api.games.jwks).toHaveBeenCalledTimes(2);
  });

  it("returns null and stores nothing when the key set is unreachable", async () => {
    const t = setup();
    t.store.setState({ publicKey: "" });
    t.api.games.jwks.mockRejectedValueOnce(new ApiError(0, "network", "Сеть недоступна"));
    await expect(t.fetchPublicKey()).resolves.toBeNull();
    expect(t.store.getState().publicKey).toBe("");
    await expect(t.fetchPublicKey()).resolves.toBe("platform-key");
    expect(t.store.getState().publicKey).toBe("platform-key");
  });
});

describe("refreshInstalled", () => {
  it("replaces both maps whole, a later record of a slug winning", async () => {
    const t = setup();
    t.store.setState({ installed: { old: installedGame("old") }, running: { old: false, gone: true } });
    t.disk.installed = [
      installedGame("demo", "b1"),
      installedGame("other"),
      installedGame("demo", "b2"),
      installedGame("2048"),
    ];
    t.disk.running = ["other"];
    await t.store.getState().refreshInstalled();
    const { installed, installedOrder, running } = t.store.getState();
    expect(installedOrder).toEqual(["demo", "other", "2048"]);
    expect(Object.keys(installed).sort()).toEqual(["2048", "demo", "other"]);
    expect(installed.demo?.build_id).toBe("b2");
    expect({ ...running }).toEqual({ other: true });
  });

  it("keeps both maps when a command fails", async () => {
    const t = setup();
    const before = { installed: { demo: installedGame("demo") }, running: { demo: true } };
    t.store.setState(before);
    t.native.running.mockRejectedValueOnce("broken");
    await expect(t.store.getState().refreshInstalled()).rejects.toBe("broken");
    expect(t.store.getState().installed).toBe(before.installed);
    expect(t.store.getState().running).toBe(before.running);
  });
});

describe("uninstall and stop", () => {
  it("removes a game with an info toast and refreshes the list", async () => {
    const t = setup();
    t.store.setState({ installed: { demo: installedGame("demo") } });
    await t.store.getState().uninstall("demo");
    expect(t.native.uninstall).toHaveBeenCalledWith("demo");
    expect(t.toasts).toEqual([["info", "Игра удалена"]]);
    expect(t.store.getState().installed.demo).toBeUndefined();
  });

  it("refuses to remove a running game and still refreshes the list", async () => {
    const t = setup();
    t.disk.installed = [installedGame("demo")];
    t.native.uninstall.mockRejectedValueOnce({ kind: "already_running" });
    await t.store.getState().uninstall("demo");
    expect(t.toasts).toEqual([["error", "Не удалось удалить", "Игра уже запущена"]]);
    expect(t.store.getState().installed.demo).toBeDefined();
  });

  it.each<[string, unknown, string]>([
    ["a command error", { kind: "other", message: "Игра не запущена" }, "Игра не запущена"],
    ["a plain failure", "argument slug missing", "argument slug missing"],
  ])("words a failed stop, %s", async (_name, error, text) => {
    const t = setup();
    t.native.stopGame.mockRejectedValueOnce(error);
    await t.store.getState().stop("demo");
    expect(t.toasts).toEqual([["error", "Не удалось закрыть игру", text]]);
  });

  it("lets a failed cancel reach its caller without a toast", async () => {
    const t = setup();
    t.native.cancelInstall.mockRejectedValueOnce("gone");
    await expect(t.store.getState().cancel("demo")).rejects.toBe("gone");
    expect(t.toasts).toEqual([]);
  });
});
