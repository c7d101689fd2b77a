import { describe, expect, it, vi } from "vitest";

import { ApiError } from "../api/ApiError";
import type { InstallProgress } from "../native";
import { maxLaunchRepairs } from "./gamesStore";
import { deferred, installedGame, report, settle, setup } from "./testing";

const filesChanged = { kind: "files_changed", files: ["data/level1.pak"] };
const checking: InstallProgress = {
  phase: "checking",
  checked_files: 1,
  total_files: 4,
  downloaded_bytes: 0,
  download_total_bytes: 0,
  bytes_per_sec: 0,
};

describe("launch", () => {
  it("asks for a ticket with the installed build and hands it to the game", async () => {
    const t = setup();
    t.store.setState({ installed: { demo: installedGame("demo", "b7", "main") } });
    const done = t.store.getState().launch("demo", "Демо", "beta");
    expect(t.store.getState().busy.demo).toBe("launch");
    await done;
    expect(t.api.games.launch).toHaveBeenCalledWith("demo", "beta", t.session.deviceId, "b7");
    expect(t.native.launch).toHaveBeenCalledWith({
      slug: "demo",
      title: "Демо",
      ticket: "ticket-1",
      api_url: "http://127.0.0.1:8787",
    });
    expect(t.toasts).toEqual([]);
    expect(t.store.getState().busy.demo).toBeUndefined();
    // The running map follows game-state alone.
    expect(t.store.getState().running.demo).toBeUndefined();
  });

  it("leaves the build id out for a game with no installed record", async () => {
    const t = setup();
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.api.games.launch).toHaveBeenCalledWith("demo", "main", t.session.deviceId, undefined);
  });

  it("replaces an install's busy mark and clears it when it ends", async () => {
    const t = setup();
    t.store.setState({ busy: { demo: "install" } });
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.api.games.launch).toHaveBeenCalled();
    expect(t.store.getState().busy.demo).toBeUndefined();
  });

  it("repairs changed files, then launches with a new ticket for the refreshed build", async () => {
    const t = setup();
    t.listenGameEvents(() => {});
    t.disk.installed = [installedGame("demo", "b1")];
    await t.store.getState().refreshInstalled();
    t.native.launch.mockRejectedValueOnce(filesChanged);
    const repair = deferred<typeof report>();
    t.native.install.mockImplementationOnce(() => {
      t.disk.installed = [installedGame("demo", "b2")];
      return repair.promise;
    });
    t.api.games.launch
      .mockResolvedValueOnce({ ticket: "ticket-1", api_url: "http://127.0.0.1:8787" })
      .mockResolvedValueOnce({ ticket: "ticket-2", api_url: "http://127.0.0.1:8787" });

    const done = t.store.getState().launch("demo", "Демо", "main");
    await settle();
    expect(t.toasts).toEqual([
      ["info", "Проверяем файлы игры", "Некоторые файлы изменены — восстанавливаем их перед запуском"],
    ]);
    expect(t.store.getState().busy.demo).toBe("verify");
    expect(t.native.install).toHaveBeenCalledWith(expect.anything(), "platform-key", true);
    t.emit("install-progress", { slug: "demo", progress: checking });
    expect(t.store.getState().progress.demo).toEqual(checking);

    repair.resolve(report);
    await done;
    expect(t.api.games.launch).toHaveBeenLastCalledWith("demo", "main", t.session.deviceId, "b2");
    expect(t.native.launch).toHaveBeenLastCalledWith(expect.objectContaining({ ticket: "ticket-2" }));
    expect(t.native.launch).toHaveBeenCalledTimes(2);
    expect(t.toasts.map(([, title]) => title)).toEqual(["Проверяем файлы игры", "Проверка завершена"]);
    expect(t.store.getState().busy.demo).toBeUndefined();
  });

  it("goes no further when the repair fails, showing only the install's toast", async () => {
    const t = setup();
    t.native.launch.mockRejectedValueOnce(filesChanged);
    t.native.install.mockRejectedValueOnce({ kind: "other", message: "Ошибка сети: timeout" });
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.native.launch).toHaveBeenCalledTimes(1);
    expect(t.toasts.filter(([kind]) => kind === "error")).toEqual([
      ["error", "Не удалось установить", "Ошибка сети: timeout"],
    ]);
    expect(t.store.getState().busy.demo).toBeUndefined();
  });

  it("stays silent after a repair that was cancelled", async () => {
    const t = setup();
    t.native.launch.mockRejectedValueOnce(filesChanged);
    t.native.install.mockRejectedValueOnce({ kind: "cancelled" });
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.toasts.map(([, title]) => title)).toEqual(["Проверяем файлы игры"]);
  });

  it("gets an interrupted install through one repair before the game starts", async () => {
    const t = setup();
    t.disk.installed = [{ ...installedGame("demo"), complete: false }];
    await t.store.getState().refreshInstalled();
    expect(t.store.getState().installed.demo).toBeDefined();
    t.native.launch.mockRejectedValueOnce({ kind: "files_changed", files: [] });
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.native.install).toHaveBeenCalledTimes(1);
    expect(t.native.launch).toHaveBeenCalledTimes(2);
  });

  it(`stops repairing after ${maxLaunchRepairs} repairs that did not help`, async () => {
    const t = setup();
    t.native.launch.mockRejectedValue(filesChanged);
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.native.install).toHaveBeenCalledTimes(maxLaunchRepairs);
    expect(t.native.launch).toHaveBeenCalledTimes(maxLaunchRepairs + 1);
    expect(t.toasts.at(-1)).toEqual([
      "error",
      "Не удалось запустить",
      "Файлы игры изменены или повреждены — нужна проверка",
    ]);
    expect(t.store.getState().busy.demo).toBeUndefined();
  });

  it("shows only the e-mail notice when the platform wants a verified address", async () => {
    const t = setup();
    t.api.games.launch.mockRejectedValueOnce(new ApiError(403, "email_not_verified", "Email not verified"));
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.toasts).toEqual([
      ["error", "Подтвердите почту", "Мы отправили письмо со ссылкой. Проверьте почту и попробуйте снова."],
    ]);
    expect(t.native.launch).not.toHaveBeenCalled();
  });

  it.each<[string, () => ReturnType<typeof setup>, string]>([
    ["already running", () => rejectLaunch({ kind: "already_running" }), "Игра уже запущена"],
    ["not installed", () => rejectLaunch({ kind: "not_installed" }), "Игра не установлена"],
    [
      "a refused ticket",
      () => {
        const t = setup();
        t.api.games.launch.mockRejectedValueOnce(new ApiError(403, "not_owned", "Игра не куплена"));
        return t;
      },
      "Игра не куплена",
    ],
  ])("words a failure, %s", async (_name, make, text) => {
    const t = make();
    await t.store.getState().launch("demo", "Демо", "main");
    expect(t.toasts).toEqual([["error", "Не удалось запустить", text]]);
    expect(t.store.getState().busy.demo).toBeUndefined();
  });
});

function rejectLaunch(error: unknown) {
  const t = setup();
  t.native.launch.mockRejectedValueOnce(error);
  return t;
}

describe("listenGameEvents", () => {
  it("registers once and keeps an exited game with false", async () => {
    const t = setup();
    const onExit = vi.fn();
    t.listenGameEvents(onExit);
    t.listenGameEvents(() => {
      throw new Error("second registration");
    });
    expect(t.listen).toHaveBeenCalledTimes(2);

    t.emit("game-state", { slug: "demo", running: true, exit_code: null, play_seconds: 0 });
    expect(t.store.getState().running.demo).toBe(true);
    expect(onExit).not.toHaveBeenCalled();

    t.emit("game-state", { slug: "demo", running: false, exit_code: 0, play_seconds: 95 });
    expect(t.store.getState().running).toEqual({ demo: false });
    expect(onExit).toHaveBeenCalledWith("demo", 95);
  });

  it("keeps progress of one game when another game's state changes", async () => {
    const t = setup();
    t.listenGameEvents(() => {});
    t.emit("install-progress", { slug: "alpha", progress: checking });
    t.emit("game-state", { slug: "beta", running: true, exit_code: null, play_seconds: 0 });
    t.emit("install-progress", { slug: "gamma", progress: checking });
    expect(Object.keys(t.store.getState().progress)).toEqual(["alpha", "gamma"]);
    expect(t.store.getState().running.beta).toBe(true);
  });
});
