import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";

import type { User } from "./api/records";
import { forgetPlayerOnChange } from "./playerChange";
import { createStore, takePlayerTurn } from "./session";
import type { AuthState } from "./session";
import { toast, toastList } from "../ui/toast";

const games = vi.hoisted(() => ({ forgetQueuedUpdates: vi.fn() }));
vi.mock("./games", () => games);
const actions = vi.hoisted(() => ({ forgetPlayerActions: vi.fn() }));
vi.mock("./queries/useAction", () => actions);

const player = (id: string) => ({ id, username: id, display_name: id }) as User;

function setup(user: User | null) {
  const auth = createStore(() => ({ user }) as AuthState);
  const queries = new QueryClient();
  queries.setQueryData(["wallet"], { balance: 132190 });
  toast("Алиса", "привет");
  forgetPlayerOnChange(queries, auth);
  return { auth, queries };
}

afterEach(() => vi.clearAllMocks());

describe("forgetPlayerOnChange", () => {
  it.each([
    ["a sign-out", player("alice"), null, true, true],
    ["another account's sign-in", player("alice"), player("carol"), true, true],
    ["a sign-in after a sign-out", null, player("carol"), true, false],
    ["a refresh of the same player", player("alice"), player("alice"), false, false],
  ] as const)("on %s", (_, before, after, cacheGoes, playerGoes) => {
    const { auth, queries } = setup(before);
    const turn = takePlayerTurn();

    auth.setState({ user: after && { ...after } });

    // What waited on the previous player's behalf stops with the change.
    expect(turn.current()).toBe(!cacheGoes);
    expect(queries.getQueryData(["wallet"]) === undefined).toBe(cacheGoes);
    expect(actions.forgetPlayerActions).toHaveBeenCalledTimes(cacheGoes ? 1 : 0);
    expect(toastList().length === 0).toBe(playerGoes);
    expect(games.forgetQueuedUpdates).toHaveBeenCalledTimes(playerGoes ? 1 : 0);
  });
});
