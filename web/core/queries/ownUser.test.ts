import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";

import type { User } from "../api/records";
import { queryKeys } from "./queryKeys";
import { createStore, type AuthState } from "../session";
import { applyOwnUser } from "./ownUser";

const player = (id: string, display_name = id) => ({ id, username: id, display_name }) as User;

describe("applyOwnUser", () => {
  it.each([
    ["the player signed in", true, player("alice")],
    ["nobody, after a sign-out", false, null],
    ["another account, after a switch", false, player("carol")],
  ] as const)("with %s, a fresh record of alice's is taken: %s", (_, taken, signedIn) => {
    const auth = createStore<AuthState>(
      (set) => ({ user: signedIn, setUser: (user: User) => set({ user }) }) as AuthState,
    );
    const client = new QueryClient();
    const invalidate = vi.spyOn(client, "invalidateQueries");

    applyOwnUser(player("alice", "Алиса Новая"), client, auth);

    expect(auth.getState().user).toEqual(taken ? player("alice", "Алиса Новая") : signedIn);
    expect(invalidate.mock.calls).toEqual(taken ? [[{ queryKey: queryKeys.profile("alice") }]] : []);
  });
});
