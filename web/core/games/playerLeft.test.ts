// A flow that waits for an answer while the signed-in player changes ends there: the next player
// gets no native command of it and no toast.
import { describe, expect, it } from "vitest";

import { ApiError } from "../api/ApiError";
import type { Game, LaunchTicket, Manifest } from "../api/records";
import { nextPlayerTurn } from "../session";
import { build, deferred, gameRecord, installedGame, manifest, report, settle, setup } from "./testing";

type Games = ReturnType<typeof setup>;

const ticket: LaunchTicket = { ticket: "alice-ticket", api_url: "http://127.0.0.1:8787" };
const refusal = new ApiError(409, "launch_refused", "Запуск отклонён");

// Each flow started by the player who then leaves, with the step it waits at held open.
const flows: Array<{
  name: string;
  start: (t: Games) => { settle: (answered: boolean) => void; done: Promise<unknown> };
  // What must not be called once the held step has settled.
  after: (t: Games) => unknown[];
}> = [
  {
    name: "a launch waiting for its ticket",
    start: (t) => {
      const answer = deferred<LaunchTicket>();
      t.api.games.launch.mockReturnValueOnce(answer.promise);
      const done = t.store.getState().launch("demo", "Демо", "main");
      return { settle: (yes) => (yes ? answer.resolve(ticket) : answer.reject(refusal)), done };
    },
    after: (t) => t.native.launch.mock.calls,
  },
  {
    name: "a launch repairing changed files before its next ticket",
    start: (t) => {
      t.native.launch.mockRejectedValueOnce({ kind: "files_changed", files: ["data.pak"] });
      const repair = deferred<typeof report>();
      t.native.install.mockReturnValueOnce(repair.promise);
      const done = t.store.getState().launch("demo", "Демо", "main");
      return {
        settle: (yes) => (yes ? repair.resolve(report) : repair.reject({ kind: "other", message: "Ошибка диска: x" })),
        done,
      };
    },
    after: (t) => t.api.games.launch.mock.calls.slice(1),
  },
  {
    name: "an install waiting for its manifest",
    start: (t) => {
      const answer = deferred<Manifest>();
      t.api.games.manifest.mockReturnValueOnce(answer.promise);
      const done = t.store.getState().install("demo", "main");
      return { settle: (yes) => (yes ? answer.resolve(manifest("demo")) : answer.reject(refusal)), done };
    },
    after: (t) => t.native.install.mock.calls,
  },
  {
    name: "an install under way",
    start: (t) => {
      const run = deferred<typeof report>();
      t.native.install.mockReturnValueOnce(run.promise);
      const done = t.store.getState().install("demo", "main");
      return {
        settle: (yes) => (yes ? run.resolve(report) : run.reject({ kind: "no_space", needed: 1, available: 0 })),
        done,
      };
    },
    after: () => [],
  },
  {
    name: "an uninstall after its confirmation",
    start: (t) => {
      const run = deferred<number | null>();
      t.native.uninstall.mockReturnValueOnce(run.promise);
      const done = t.store.getState().uninstall("demo");
      return { settle: (yes) => (yes ? run.resolve(null) : run.reject({ kind: "already_running" })), done };
    },
    after: () => [],
  },
  {
    name: "a folder waiting for its opener's verdict",
    start: (t) => {
      const run = deferred<null>();
      t.native.openGameDir.mockReturnValueOnce(run.promise);
      const done = t.store.getState().openFolder("demo");
      return { settle: (yes) => (yes ? run.resolve(null) : run.reject("xdg-open: no method available")), done };
    },
    after: () => [],
  },
  {
    name: "an update pass waiting for the game's record",
    start: (t) => {
      const answer = deferred<Game>();
      t.api.games.get.mockReturnValueOnce(answer.promise);
      t.store.setState({ installed: { demo: installedGame("demo", "b1") }, installedOrder: ["demo"] });
      const done = t.queueGameUpdates("demo");
      const newer = gameRecord("demo", [{ name: "main", build: build("b2", "2.0.0") }] as Game["branches"]);
      return { settle: (yes) => (yes ? answer.resolve(newer) : answer.reject(refusal)), done };
    },
    after: (t) => [...t.api.games.manifest.mock.calls, ...t.native.install.mock.calls],
  },
];

describe("a flow whose player left while it waited", () => {
  it.each(
    flows.flatMap((flow) =>
      [true, false].map((answered) => [flow.name, answered ? "answered" : "refused", flow, answered] as const),
    ),
  )("%s, %s: nothing more for the next player", async (_name, _outcome, flow, answered) => {
    const t = setup();
    const held = flow.start(t);
    await settle();
    const toastsBefore = t.toasts.length;

    nextPlayerTurn();
    held.settle(answered);
    await held.done;

    expect(flow.after(t)).toEqual([]);
    expect(t.toasts.slice(toastsBefore)).toEqual([]);
    // This computer's games stay as they are: nothing is left marked busy.
    expect(t.store.getState().busy).toEqual({});
  });

  it("the next player's own launch goes ahead", async () => {
    const t = setup();
    const answer = deferred<LaunchTicket>();
    t.api.games.launch.mockReturnValueOnce(answer.promise);
    const alice = t.store.getState().launch("demo", "Демо", "main");
    nextPlayerTurn();
    await t.store.getState().launch("demo", "Демо", "main");
    answer.resolve(ticket);
    await alice;
    expect(t.native.launch.mock.calls).toEqual([[expect.objectContaining({ ticket: "ticket-1" })]]);
  });
});
