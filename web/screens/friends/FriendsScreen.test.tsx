import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";

import type { ApiClient, Friend, FriendAddResult, FriendRequest, FriendRequests, UserSummary } from "../../core/api";
import { ApiError } from "../../core/api";
import { queryClient as pageClient } from "../../core/queryClient";
import { AuthStore } from "../../core/session";
import { toastList } from "../../ui/toast";
import { FriendsScreen } from "./index";

const ago = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();

function friend(id: string, presence: Friend["presence"], last_seen_at?: string | null): Friend {
  return { id, username: `user_${id}`, display_name: `Игрок ${id}`, avatar_url: null, presence, last_seen_at };
}

function request(id: string): FriendRequest {
  return { id, username: `req_${id}`, display_name: `Заявка ${id}`, avatar_url: null, created_at: ago(5) };
}

function fakeApi() {
  return {
    friends: {
      list: vi.fn<() => Promise<Friend[]>>(async () => []),
      requests: vi.fn<() => Promise<FriendRequests>>(async () => ({ incoming: [], outgoing: [] })),
      add: vi.fn<(username: string) => Promise<FriendAddResult>>(async () => ({ status: "pending" })),
      accept: vi.fn<(id: string) => Promise<void>>(async () => {}),
      decline: vi.fn<(id: string) => Promise<void>>(async () => {}),
      remove: vi.fn<(id: string) => Promise<void>>(async () => {}),
    },
    users: { search: vi.fn<(text: string) => Promise<UserSummary[]>>(async () => []) },
  };
}

let api: ReturnType<typeof fakeApi>;
let firstToast = 0;
const newToasts = () =>
  toastList()
    .filter((t) => t.id >= firstToast)
    .map((t) => [t.kind, t.title, t.body ?? null]);

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function open() {
  // The page's cache rules (30 s freshness), without the retry delay.
  const client = new QueryClient({
    defaultOptions: { queries: { ...pageClient.getDefaultOptions().queries, retry: false } },
  });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/friends"]}>
        <Routes>
          <Route path="/friends" element={<FriendsScreen />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const where = () => screen.getByTestId("where").textContent;

beforeEach(() => {
  api = fakeApi();
  act(() => AuthStore.setState({ api: api as unknown as ApiClient }));
  firstToast = (toastList().at(-1)?.id ?? 0) + 1;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("friends tab", () => {
  it("groups friends by presence in the server's order and counts any presence as online", async () => {
    api.friends.list.mockResolvedValue([
      friend("1", null, ago(10)),
      friend("2", { status: "away" }),
      friend("3", null, null),
      friend("4", { status: "in_game", game: "moth", game_title: "Moth Lantern" }),
      friend("5", { status: "online" }),
    ]);
    open();

    expect(await screen.findByText("В сети — 3")).toBeTruthy();
    expect(screen.getByText("3 в сети · 5 всего")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Друзья (5)" })).toBeTruthy();
    expect(screen.getByText("Не в сети — 2")).toBeTruthy();

    const names = screen.getAllByRole("button", { name: /^Игрок/ }).map((b) => b.textContent);
    expect(names).toEqual(["Игрок 2", "Игрок 4", "Игрок 5", "Игрок 1", "Игрок 3"]);

    const row = (name: string) => screen.getByRole("button", { name }).closest(".friend-row") as HTMLElement;
    const line = (name: string) => row(name).querySelector(".presence") as HTMLElement;
    const dot = (name: string) => row(name).querySelector(".avatar-dot")?.getAttribute("data-status");

    expect([line("Игрок 2").textContent, line("Игрок 2").className, dot("Игрок 2")]).toEqual([
      "Отошёл",
      "presence small",
      "away",
    ]);
    expect([line("Игрок 4").textContent, line("Игрок 4").className, dot("Игрок 4")]).toEqual([
      "Играет в Moth Lantern",
      "presence small in-game",
      "in_game",
    ]);
    expect([line("Игрок 5").textContent, line("Игрок 5").className]).toEqual(["В сети", "presence small online"]);
    expect([line("Игрок 1").textContent, line("Игрок 1").className, dot("Игрок 1")]).toEqual([
      "Был(а) 10 мин назад",
      "presence small dim",
      "offline",
    ]);
    expect(line("Игрок 3").textContent).toBe("Был(а) давно");
  });

  it("shows zero friends and the incoming count with the empty state", async () => {
    api.friends.requests.mockResolvedValue({ incoming: [request("a"), request("b"), request("c")], outgoing: [] });
    open();

    expect(await screen.findByRole("tab", { name: "Заявки (3)" })).toBeTruthy();
    expect(screen.getByText("0 в сети · 0 всего")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Друзья (0)" })).toBeTruthy();
    expect(screen.getByText("Пока нет друзей")).toBeTruthy();
    expect(screen.getByText("Найдите друзей по имени пользователя и играйте вместе.")).toBeTruthy();
  });

  it("while the lists load, counts 0 and shows no request, with no failure said", async () => {
    api.friends.list.mockReturnValue(new Promise(() => {}));
    api.friends.requests.mockReturnValue(new Promise(() => {}));
    open();
    expect(screen.getByRole("tab", { name: "Друзья (0)" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Заявки (0)" })).toBeTruthy();
    expect(screen.getByText("0 в сети · 0 всего")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Заявки (0)" }));
    expect(screen.getByText("Нет новых заявок")).toBeTruthy();
    expect(screen.getByText("Нет отправленных заявок")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the loading state first and says when the list failed", async () => {
    let fail!: (e: Error) => void;
    api.friends.list.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    open();
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    await act(async () => fail(new ApiError(500, "internal", "Сбой")));
    expect(await screen.findByText("Не удалось загрузить друзей")).toBeTruthy();
    expect(screen.getByText("Сбой")).toBeTruthy();
    expect(screen.queryByText("Пока нет друзей")).toBeNull();
    // No counts of a list that is not known.
    expect(screen.queryByText(/в сети ·/)).toBeNull();
    expect(screen.getByRole("tab", { name: "Друзья" })).toBeTruthy();
  });

  it("opens the chat and the profile of a friend", async () => {
    api.friends.list.mockResolvedValue([friend("7 x", null)]);
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Написать" }));
    expect(where()).toBe("/messages/7%20x");
  });

  it("opens the profile from the name", async () => {
    api.friends.list.mockResolvedValue([friend("7", null)]);
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Игрок 7" }));
    expect(where()).toBe("/u/user_7");
  });
});

describe("removing a friend", () => {
  it("sends nothing when the confirmation is declined", async () => {
    api.friends.list.mockResolvedValue([friend("7", null)]);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Удалить из друзей" }));
    expect(confirm).toHaveBeenCalledWith("Удалить Игрок 7 из друзей?");
    expect(api.friends.remove).not.toHaveBeenCalled();
  });

  it("removes after yes and refreshes both lists", async () => {
    api.friends.list.mockResolvedValue([friend("7", null)]);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Удалить из друзей" }));
    expect(api.friends.remove).toHaveBeenCalledWith("7");
    await waitFor(() => expect(api.friends.list).toHaveBeenCalledTimes(2));
    expect(api.friends.requests).toHaveBeenCalledTimes(2);
    expect(newToasts()).toEqual([]);
  });

  it("leaves the lists alone and says nothing when the removal fails", async () => {
    api.friends.list.mockResolvedValue([friend("7", null)]);
    api.friends.remove.mockRejectedValue(new ApiError(404, "not_friends", "Игрок не у вас в друзьях"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Удалить из друзей" }));
    await waitFor(() => expect(api.friends.remove).toHaveBeenCalled());
    await act(async () => {});
    expect(api.friends.list).toHaveBeenCalledTimes(1);
    expect(newToasts()).toEqual([]);
  });
});

describe("requests tab", () => {
  async function openRequests() {
    open();
    fireEvent.click(await screen.findByRole("tab", { name: /^Заявки/ }));
  }

  it("says the requests failed to load, not that there are none, and asks again", async () => {
    api.friends.requests.mockRejectedValue(new Error("offline"));
    await openRequests();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Не удалось загрузить заявки");
    expect(screen.queryByText("Нет новых заявок")).toBeNull();
    expect(screen.queryByText("Нет отправленных заявок")).toBeNull();
    expect(screen.getByRole("tab", { name: "Заявки" })).toBeTruthy();

    api.friends.requests.mockResolvedValue({ incoming: [], outgoing: [] });
    fireEvent.click(within(alert).getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Нет новых заявок")).toBeTruthy();
  });

  const row = (name: string) => screen.getByText(name).closest(".friend-row") as HTMLElement;
  // The cross has no text: its name is what a screen reader says.
  const crossOf = (name: string) => within(row(name)).getByRole("button", { name: "Отклонить заявку" });

  it.each([
    ["accept", "Заявка a", (n: string) => within(row(n)).getByRole("button", { name: "Принять" }), "accept"],
    ["decline", "Заявка a", crossOf, "decline"],
    ["cancel", "Заявка z", (n: string) => within(row(n)).getByRole("button", { name: "Отменить" }), "decline"],
  ] as const)("%s calls the platform with the entry's id and refreshes both lists", async (_, name, button, method) => {
    api.friends.requests.mockResolvedValue({ incoming: [request("a")], outgoing: [request("z")] });
    await openRequests();
    await screen.findByText(name);
    expect(screen.getByText(/^@req_a · /)).toBeTruthy();
    expect(within(row("Заявка z")).getByText("Ожидает ответа")).toBeTruthy();

    fireEvent.click(button(name));
    expect(api.friends[method]).toHaveBeenCalledWith(name === "Заявка a" ? "a" : "z");
    await waitFor(() => expect(api.friends.requests).toHaveBeenCalledTimes(2));
    expect(api.friends.list).toHaveBeenCalledTimes(2);
  });

  it("keeps the lists when accepting fails", async () => {
    api.friends.requests.mockResolvedValue({ incoming: [request("a")], outgoing: [] });
    api.friends.accept.mockRejectedValue(new Error("gone"));
    await openRequests();
    fireEvent.click(await screen.findByRole("button", { name: "Принять" }));
    await act(async () => {});
    expect(api.friends.requests).toHaveBeenCalledTimes(1);
    expect(newToasts()).toEqual([]);
  });
});

describe("AddFriendDialog", () => {
  async function openDialog() {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Добавить" }));
    return screen.getByLabelText("Имя пользователя или отображаемое имя") as HTMLInputElement;
  }
  const type = (input: HTMLInputElement, value: string) => fireEvent.change(input, { target: { value } });

  it("opens focused and empty, and a reopened dialog starts empty", async () => {
    const input = await openDialog();
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe("Начните вводить имя…");
    type(input, "ab");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Добавить" }));
    expect((screen.getByLabelText("Имя пользователя или отображаемое имя") as HTMLInputElement).value).toBe("");
  });

  it("searches only from two letters, exactly as typed, each text cached on its own", async () => {
    const input = await openDialog();
    type(input, " a ");
    await act(async () => {});
    expect(api.users.search).not.toHaveBeenCalled();
    expect(screen.queryByText("Никого не нашли")).toBeNull();

    type(input, "ab");
    expect(await screen.findByText("Никого не нашли")).toBeTruthy();
    type(input, "ab ");
    await waitFor(() => expect(api.users.search).toHaveBeenCalledTimes(2));
    type(input, "ab");
    await act(async () => {});
    expect(api.users.search.mock.calls).toEqual([["ab"], ["ab "]]);
  });

  it("shows nothing while waiting, says a failed search failed, and searches again", async () => {
    let fail!: (e: Error) => void;
    api.users.search.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    const input = await openDialog();
    type(input, "mi");
    expect(screen.queryByText("Никого не нашли")).toBeNull();
    expect(within(screen.getByRole("dialog")).getAllByRole("button")).toHaveLength(1); // only "Закрыть"
    await act(async () => fail(new ApiError(0, "network", "Нет соединения с сервером.")));
    const dialog = within(screen.getByRole("dialog"));
    expect(await dialog.findByText("Не удалось выполнить поиск")).toBeTruthy();
    expect(dialog.getByText("Нет соединения с сервером.")).toBeTruthy();
    expect(screen.queryByText("Никого не нашли")).toBeNull();

    api.users.search.mockResolvedValue([]);
    fireEvent.click(dialog.getByRole("button", { name: "Повторить" }));
    expect(await dialog.findByText("Никого не нашли")).toBeTruthy();
    expect(dialog.queryByText("Не удалось выполнить поиск")).toBeNull();
  });

  it.each([
    ["accepted", "Вы теперь друзья"],
    ["pending", "Заявка отправлена"],
  ])("status %s gives the toast %s and refreshes both lists", async (status, title) => {
    api.users.search.mockResolvedValue([{ id: "9", username: "mirra", display_name: "Мирра", avatar_url: null }]);
    api.friends.add.mockResolvedValue({ status });
    const input = await openDialog();
    type(input, "mir");
    const dialog = screen.getByRole("dialog");
    fireEvent.click(await within(dialog).findByRole("button", { name: "Добавить" }));
    expect(api.friends.add).toHaveBeenCalledWith("mirra");
    await waitFor(() => expect(newToasts()).toEqual([["success", title, "@mirra"]]));
    await waitFor(() => expect(api.friends.requests).toHaveBeenCalledTimes(2));
    expect(api.friends.list).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("reports a failed request and keeps the dialog, text and results", async () => {
    api.users.search.mockResolvedValue([{ id: "9", username: "mirra", display_name: "Мирра", avatar_url: null }]);
    api.friends.add.mockRejectedValue(new ApiError(409, "already_friends", "Вы уже друзья"));
    const input = await openDialog();
    type(input, "mir");
    fireEvent.click(await within(screen.getByRole("dialog")).findByRole("button", { name: "Добавить" }));
    await waitFor(() => expect(newToasts()).toEqual([["error", "Не удалось отправить заявку", "Вы уже друзья"]]));
    expect(input.value).toBe("mir");
    expect(screen.getByText("Мирра")).toBeTruthy();
    expect(api.friends.list).toHaveBeenCalledTimes(1);
  });

  it("closes and opens the profile on a click on a result", async () => {
    api.users.search.mockResolvedValue([{ id: "9", username: "mirra", display_name: "Мирра", avatar_url: null }]);
    const input = await openDialog();
    type(input, "mir");
    fireEvent.click(await screen.findByText("Мирра"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(where()).toBe("/u/mirra");
  });
});
