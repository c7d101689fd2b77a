// The games on this computer: installed, being installed or launched, running; the install and
// launch flows with their toasts; the native event listeners and the auto-update queue.
import type { QueryClient } from "@tanstack/react-query";

import { ApiError } from "../api/ApiError";
import type { ApiClient } from "../api/ApiClient";
import type { Game, Manifest } from "../api/records";
import { errorText, installErrorText, isInstallError } from "../errors";
import { listenNative, nativeCommands } from "../native";
import type { GameState, InstallProgress, InstallProgressEvent, InstalledGame, Settings } from "../native";
import { gameQuery } from "../queries/games";
import { queryClient } from "../queryClient";
import { AuthStore, PlayerLeft, SettingsStore, createStore, takePlayerTurn } from "../session";
import type { PlayerTurn, UseStore } from "../session";
import { toast } from "../../ui/toast";

export type BusyKind = "install" | "verify" | "launch";

// Keyed by slug. Built without a prototype, so that a slug such as "constructor" finds nothing
// it does not hold.
export type SlugMap<T> = Readonly<Record<string, T>>;

export interface InstallOptions {
  verify?: boolean;
  /** The turn of the player the install runs for; the caller's own when none is given. */
  turn?: PlayerTurn;
}

export interface GamesState {
  installed: SlugMap<InstalledGame>;
  // The slugs of `installed` in the order the native side listed them: an object's own key order
  // puts number-like slugs such as "2048" first.
  installedOrder: readonly string[];
  progress: SlugMap<InstallProgress>;
  // The slugs of `progress` in the order they first reported (number-like slugs would sort first).
  progressOrder: readonly string[];
  busy: SlugMap<BusyKind>;
  // A game that exited keeps its entry with false: read it as `running[slug] === true`.
  running: SlugMap<boolean>;
  publicKey: string | null;

  refreshInstalled: () => Promise<void>;
  install: (slug: string, branch: string, options?: InstallOptions) => Promise<boolean>;
  cancel: (slug: string) => Promise<void>;
  uninstall: (slug: string) => Promise<void>;
  stop: (slug: string) => Promise<void>;
  openFolder: (slug: string) => Promise<void>;
  launch: (slug: string, title: string, branch: string) => Promise<void>;
}

export type GamesNative = Pick<
  typeof nativeCommands,
  "installed" | "running" | "install" | "cancelInstall" | "uninstall" | "stopGame" | "openGameDir" | "launch"
>;

export interface GamesDeps {
  native?: GamesNative;
  listen?: typeof listenNative;
  // Read at the moment of each call: the current client and device id, and the settings.
  auth?: { getState: () => { api: ApiClient; deviceId: string } };
  settings?: { getState: () => { settings: Settings | null } };
  queries?: Pick<QueryClient, "fetchQuery">;
  notify?: typeof toast;
}

export interface Games {
  store: UseStore<GamesState>;
  fetchPublicKey: () => Promise<string | null>;
  listenGameEvents: (onGameExit: (slug: string, playSeconds: number) => void) => void;
  queueGameUpdates: (slug?: string) => Promise<void>;
  runGameUpdates: () => Promise<void>;
  forgetQueuedUpdates: () => void;
}

// Each "files_changed" answer after a successful repair starts a new repair; past this many the
// launch gives up instead of repairing for ever.
export const maxLaunchRepairs = 3;

function emptyMap<T>(): SlugMap<T> {
  return Object.create(null) as SlugMap<T>;
}

function withEntry<T>(map: SlugMap<T>, slug: string, value: T): SlugMap<T> {
  const next = Object.assign(Object.create(null) as Record<string, T>, map);
  next[slug] = value;
  return next;
}

function withoutEntry<T>(map: SlugMap<T>, slug: string): SlugMap<T> {
  if (!Object.hasOwn(map, slug)) return map;
  const next = Object.assign(Object.create(null) as Record<string, T>, map);
  delete next[slug];
  return next;
}

function failureText(error: unknown): string {
  return isInstallError(error) ? installErrorText(error) : errorText(error);
}

export function createGames(deps: GamesDeps = {}): Games {
  const native = deps.native ?? nativeCommands;
  const listen = deps.listen ?? listenNative;
  const auth = deps.auth ?? AuthStore;
  const settingsStore = deps.settings ?? SettingsStore;
  const queries = deps.queries ?? queryClient;
  const notify = deps.notify ?? toast;

  // Module state beside the store: one per page load, never stored, kept across sign-outs.
  const queue = new Set<string>();
  let passRunning = false;
  let listening = false;

  const store = createStore<GamesState>((set, get) => {
    const clearBusy = (slug: string) => set((state) => ({ busy: withoutEntry(state.busy, slug) }));

    async function refreshInstalled(): Promise<void> {
      const [installedList, runningList] = await Promise.all([native.installed(), native.running()]);
      let installed = emptyMap<InstalledGame>();
      for (const record of installedList) installed = withEntry(installed, record.slug, record);
      let running = emptyMap<boolean>();
      for (const slug of runningList) running = withEntry(running, slug, true);
      set({ installed, installedOrder: [...new Set(installedList.map((record) => record.slug))], running });
    }

    // Each flow belongs to the player who started it: once another player is signed in (or none),
    // it ends after its current wait without a native command or a toast. The list of this
    // computer's games is nobody's in particular, so it is still brought up to date.
    async function install(turn: PlayerTurn, slug: string, branch: string, options: InstallOptions): Promise<boolean> {
      // The test and the mark run with no wait between them: of two calls only the first passes.
      if (get().busy[slug] !== undefined) return false;
      const verify = options.verify === true;
      set((state) => ({ busy: withEntry(state.busy, slug, verify ? "verify" : "install") }));

      let done = false;
      try {
        const key = await turn.wait(fetchPublicKey());
        let manifest: Manifest = await turn.wait(auth.getState().api.games.manifest(slug, branch));
        try {
          await turn.wait(native.install(manifest, key, verify));
        } catch (error) {
          if (!isInstallError(error) || error.kind !== "link_expired") throw error;
          // The file links ran out: one more attempt with a fresh manifest, and no more.
          manifest = await turn.wait(auth.getState().api.games.manifest(slug, branch));
          await turn.wait(native.install(manifest, key, verify));
        }
        notify.success(verify ? "Проверка завершена" : "Готово к игре", `${manifest.game} ${manifest.version}`);
        done = true;
      } catch (error) {
        if (!(error instanceof PlayerLeft) && !(isInstallError(error) && error.kind === "cancelled")) {
          notify.error("Не удалось установить", failureText(error));
        }
      }
      set((state) => ({
        busy: withoutEntry(state.busy, slug),
        progress: withoutEntry(state.progress, slug),
        progressOrder: state.progressOrder.filter((each) => each !== slug),
      }));
      await refreshInstalled();
      return done;
    }

    async function cancel(slug: string): Promise<void> {
      await native.cancelInstall(slug);
    }

    // One native step for the player who asked: true once it is done. Its failure is said to that
    // player under `failTitle`, and nothing at all is said once another player is in.
    async function forPlayer(step: () => Promise<unknown>, failTitle: string): Promise<boolean> {
      const turn = takePlayerTurn();
      try {
        await turn.wait(step());
        return true;
      } catch (error) {
        if (!(error instanceof PlayerLeft)) notify.error(failTitle, failureText(error));
        return false;
      }
    }

    async function uninstall(slug: string): Promise<void> {
      if (await forPlayer(() => native.uninstall(slug), "Не удалось удалить")) notify("Игра удалена");
      await refreshInstalled();
    }

    async function stop(slug: string): Promise<void> {
      await forPlayer(() => native.stopGame(slug), "Не удалось закрыть игру");
    }

    // The opener's verdict can take seconds: a desktop without a program for folders says why, to
    // the player who asked.
    async function openFolder(slug: string): Promise<void> {
      await forPlayer(() => native.openGameDir(slug), "Не удалось открыть папку");
    }

    async function launch(
      turn: PlayerTurn,
      slug: string,
      title: string,
      branch: string,
      repairs: number,
    ): Promise<void> {
      const { api, deviceId } = auth.getState();
      set((state) => ({ busy: withEntry(state.busy, slug, "launch") }));
      try {
        const buildId = get().installed[slug]?.build_id;
        const ticket = await turn.wait(api.games.launch(slug, branch, deviceId, buildId));
        try {
          await turn.wait(native.launch({ slug, title, ticket: ticket.ticket, api_url: ticket.api_url }));
        } catch (error) {
          if (!isInstallError(error) || error.kind !== "files_changed" || repairs >= maxLaunchRepairs) throw error;
          notify("Проверяем файлы игры", "Некоторые файлы изменены — восстанавливаем их перед запуском");
          clearBusy(slug);
          // A failed repair has shown its own toast (or nothing, for a cancel or a player gone).
          if (await install(turn, slug, branch, { verify: true })) {
            await launch(turn, slug, title, branch, repairs + 1);
          }
        }
      } catch (error) {
        if (error instanceof PlayerLeft) {
          // the next player sees nothing of it
        } else if (error instanceof ApiError && error.code === "email_not_verified") {
          notify.error("Подтвердите почту", "Мы отправили письмо со ссылкой. Проверьте почту и попробуйте снова.");
        } else {
          notify.error("Не удалось запустить", failureText(error));
        }
      } finally {
        clearBusy(slug);
      }
    }

    return {
      installed: emptyMap(),
      installedOrder: [],
      progress: emptyMap(),
      progressOrder: [],
      busy: emptyMap(),
      running: emptyMap(),
      publicKey: null,
      refreshInstalled,
      install: (slug, branch, options = {}) => install(options.turn ?? takePlayerTurn(), slug, branch, options),
      cancel,
      uninstall,
      stop,
      openFolder,
      launch: (slug, title, branch) => launch(takePlayerTurn(), slug, title, branch, 0),
    };
  });

  // The key handed to install_game. The native side checks manifests against its own pinned key,
  // so an install goes on with null; a null key is asked for again next time.
  async function fetchPublicKey(): Promise<string | null> {
    const known = store.getState().publicKey;
    if (known) return known;
    let key: string | null;
    try {
      const keySet = await auth.getState().api.games.jwks();
      key = keySet.keys?.[0]?.x ?? null;
    } catch {
      return null;
    }
    store.setState({ publicKey: key });
    return key;
  }

  function listenGameEvents(onGameExit: (slug: string, playSeconds: number) => void): void {
    if (listening) return;
    listening = true;
    // The listeners stay for the life of the page.
    void listen<InstallProgressEvent>("install-progress", ({ slug, progress }) => {
      store.setState((state) => ({
        progress: withEntry(state.progress, slug, progress),
        progressOrder: Object.hasOwn(state.progress, slug) ? state.progressOrder : [...state.progressOrder, slug],
      }));
    });
    void listen<GameState>("game-state", ({ slug, running, play_seconds }) => {
      store.setState((state) => ({ running: withEntry(state.running, slug, running) }));
      if (!running) onGameExit(slug, play_seconds);
    });
  }

  function queueGameUpdates(slug?: string): Promise<void> {
    const { installed, installedOrder } = store.getState();
    const slugs = slug === undefined ? installedOrder : [slug];
    // A slug queued already keeps its place.
    for (const each of slugs) if (installed[each] !== undefined) queue.add(each);
    return runGameUpdates();
  }

  async function runGameUpdates(): Promise<void> {
    if (passRunning) return;
    passRunning = true;
    // The pass belongs to the player whose session queued it; the next one queues their own.
    const turn = takePlayerTurn();
    try {
      // Slugs queued while this pass runs wait for the next one.
      for (const slug of [...queue]) {
        if (!turn.current()) return;
        // Forgotten while the pass ran.
        if (!queue.has(slug)) continue;
        const settings = settingsStore.getState().settings;
        if (!settings || !settings.auto_update_games) {
          queue.clear();
          return;
        }
        const state = store.getState();
        if (state.busy[slug] !== undefined || state.running[slug] === true) continue;
        queue.delete(slug);
        if (state.installed[slug] === undefined) continue;

        let game: Game;
        try {
          // Always asked again; the answer also refreshes an open game page.
          game = await turn.wait(queries.fetchQuery({ ...gameQuery(auth.getState().api, slug), staleTime: 0 }));
        } catch (error) {
          if (error instanceof PlayerLeft) return;
          continue;
        }
        const record = store.getState().installed[slug];
        if (record === undefined) continue;
        // Only the build id decides: the installed branch's build differs from the installed one.
        const build = game.branches?.find((branch) => branch.name === record.branch)?.build;
        if (!build || build.id === record.build_id) continue;
        notify(`Обновляем ${game.title}`, `Версия ${build.version}`);
        // For the player whose session queued the update.
        await store.getState().install(slug, record.branch, { turn });
      }
    } catch {
      // A failed step ends the pass; what is still queued waits for the next trigger.
    } finally {
      passRunning = false;
    }
  }

  // The queue was filled from the previous player's session; the next one queues its own.
  function forgetQueuedUpdates(): void {
    queue.clear();
  }

  return { store, fetchPublicKey, listenGameEvents, queueGameUpdates, runGameUpdates, forgetQueuedUpdates };
}

const games = createGames();

export const GamesStore = games.store;
export const fetchPublicKey = games.fetchPublicKey;
export const listenGameEvents = games.listenGameEvents;
export const queueGameUpdates = games.queueGameUpdates;
export const runGameUpdates = games.runGameUpdates;
export const forgetQueuedUpdates = games.forgetQueuedUpdates;
