import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";

import type { ApiClient, Conversation, Friend, Message, User } from "../../core/api";
import { ApiError } from "../../core/api";
import { queryKeys } from "../../core/queries";
import { queryClient as pageClient } from "../../core/queryClient";
import { AuthStore } from "../../core/session";
import { toastList } from "../../ui/toast";
import { MessagesScreen, messageTime } from "./index";

const ME = "me";

function friend(id: string, presence: Friend["presence"] = null): Friend {
  return { id, username: `user_${id}`, display_name: `Игрок ${id}`, avatar_url: null, presence };
}

let seq = 0;
function msg(from: string, to: string, body: string, read_at: string | null = null): Message {
  seq += 1;
  return { id: `m${seq}`, sender_id: from, recipient_id: to, body, created_at: "2025-03-04T09:05:00Z", read_at };
}

function conversation(id: string, unread: number, body = "привет"): Conversation {
  return { user: { ...friend(id), presence: null }, unread, last_message: msg(id, ME, body) };
}

function fakeApi() {
  return {
    friends: { list: vi.fn<() => Promise<Friend[]>>(async () => []) },
    messages: {
      conversations: vi.fn<() => Promise<Conversation[]>>(async () => []),
      history: vi.fn<(id: string) => Promise<Message[]>>(async () => []),
      send: vi.fn<(id: string, text: string) => Promise<Message>>(async (id, text) => msg(ME, id, text)),
      markRead: vi.fn<(id: string) => Promise<void>>(async () => {}),
    },
  };
}

let api: ReturnType<typeof fakeApi>;
let client: QueryClient;
let firstToast = 0;
const newToasts = () =>
  toastList()
    .filter((t) => t.id >= firstToast)
    .map((t) => [t.kind, t.title, t.body ?? null]);

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function open(path: string) {
  // The page's cache rules (30 s freshness), without the retry delay.
  client = new QueryClient({
    defaultOptions: { queries: { ...pageClient.getDefaultOptions().queries, retry: false } },
  });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/messages" element={<MessagesScreen />} />
          <Route path="/messages/:userId" element={<MessagesScreen />} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

const input = () => screen.getByRole("textbox") as HTMLInputElement;
const bubbles = () => Array.from(document.querySelectorAll(".bubble")).map((b) => b.textContent);
const item = (name: string) =>
  within(document.querySelector(".conv-list") as HTMLElement)
    .getByText(name)
    .closest(".conv-item") as HTMLElement;

beforeEach(() => {
  api = fakeApi();
  act(() =>
    AuthStore.setState({
      api: api as unknown as ApiClient,
      user: { id: ME, username: "me", display_name: "Я" } as User,
    }),
  );
  firstToast = (toastList().at(-1)?.id ?? 0) + 1;
});

afterEach(() => {
  cleanup();
});

describe("list column", () => {
  it("lists conversations in the server's order, then the friends without one", async () => {
    api.messages.conversations.mockResolvedValue([conversation("b", 0, "пока"), conversation("a", 3)]);
    api.friends.list.mockResolvedValue([friend("a"), friend("c", { status: "online" }), friend("b")]);
    open("/messages/a");

    await screen.findByText("Игрок c");
    const items = Array.from(document.querySelectorAll(".conv-item")).map(
      (el) => el.querySelector(".ellipsis")?.textContent,
    );
    expect(items).toEqual(["Игрок b", "Игрок a", "Игрок c"]);
    expect(screen.getByText("Друзья")).toBeTruthy();
    expect(item("Игрок a").querySelector(".conv-unread")?.textContent).toBe("3");
    expect(item("Игрок b").querySelector(".conv-unread")).toBeNull();
    expect(within(item("Игрок b")).getByText("пока")).toBeTruthy();
    expect(item("Игрок a").getAttribute("aria-current")).toBe("true");
    expect(item("Игрок b").getAttribute("aria-current")).toBeNull();
    expect(item("Игрок c").querySelector(".avatar-dot")?.getAttribute("data-status")).toBe("online");
  });

  it.each([
    ["click", (el: HTMLElement) => fireEvent.click(el)],
    ["Enter", (el: HTMLElement) => fireEvent.keyDown(el, { key: "Enter" })],
  ])("opens a conversation by %s", async (_, press) => {
    api.friends.list.mockResolvedValue([friend("c 1")]);
    open("/messages");
    press(await screen.findByRole("button", { name: /Игрок c 1/ }));
    expect(screen.getByTestId("where").textContent).toBe("/messages/c%201");
    expect(await screen.findByPlaceholderText("Сообщение для Игрок c 1")).toBeTruthy();
  });

  it("says the conversations failed to load and still lists every friend", async () => {
    api.messages.conversations.mockRejectedValue(new ApiError(500, "internal", "Сбой"));
    api.friends.list.mockResolvedValue([friend("a")]);
    open("/messages");
    expect(await screen.findByText("Игрок a")).toBeTruthy();
    const alert = await screen.findByRole("alert", {}, { timeout: 5000 });
    expect(alert.textContent).toContain("Не удалось загрузить диалоги");
    expect(alert.textContent).toContain("Сбой");
  });

  it("shows only the heading with no conversations and no friends", async () => {
    api.friends.list.mockResolvedValue([]);
    open("/messages");
    await act(async () => {});
    const column = document.querySelector(".conv-list") as HTMLElement;
    expect(column.children).toHaveLength(1);
    expect(column.textContent).toBe("Сообщения");
  });

  it("shows the empty state without a conversation", async () => {
    open("/messages");
    expect(screen.getByText("Выберите диалог")).toBeTruthy();
    expect(screen.getByText("Писать можно друзьям. Сообщения приходят мгновенно, даже когда вы в игре.")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});

describe("thread", () => {
  it("shows the friend's head, own bubbles on the right and the read mark only on own messages", async () => {
    api.friends.list.mockResolvedValue([friend("a", { status: "in_game", game_title: "Moth Lantern" })]);
    api.messages.history.mockResolvedValue([
      msg("a", ME, "привет", "2025-03-04T09:06:00Z"),
      msg(ME, "a", "и тебе", "2025-03-04T09:07:00Z"),
      msg(ME, "a", "ну как?\nиграешь?"),
    ]);
    open("/messages/a");

    await screen.findByText("и тебе");
    expect(document.querySelector(".chat-head-name")?.textContent).toBe("Игрок a");
    expect(screen.getByText("Играет в Moth Lantern")).toBeTruthy();
    const time = messageTime("2025-03-04T09:05:00Z");
    expect(time).toMatch(/^\d\d:05$/);
    expect(bubbles()).toEqual([`привет${time}`, `и тебе${time} · прочитано`, `ну как?\nиграешь?${time}`]);
    expect(Array.from(document.querySelectorAll(".bubble")).map((b) => b.classList.contains("own"))).toEqual([
      false,
      true,
      true,
    ]);
    expect(api.messages.markRead).not.toHaveBeenCalled();
  });

  it("opens a thread with a player who is not a friend", async () => {
    open("/messages/stranger");
    expect(await screen.findByText("Напишите первое сообщение 👋")).toBeTruthy();
    expect(document.querySelector(".chat-head-name")?.textContent).toBe("…");
    expect(document.querySelector(".chat-head .avatar")).toBeNull();
    expect(input().placeholder).toBe("Сообщение");
  });

  it("says the thread failed to load, without the first-message text, and asks again", async () => {
    api.messages.history.mockRejectedValue(new Error("offline"));
    open("/messages/a");
    const alert = await within(screen.getByTestId("thread")).findByRole("alert", {}, { timeout: 5000 });
    expect(alert.textContent).toContain("Не удалось загрузить переписку");
    expect(screen.queryByText("Напишите первое сообщение 👋")).toBeNull();
    expect(bubbles()).toEqual([]);

    api.messages.history.mockResolvedValue([]);
    fireEvent.click(within(alert).getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Напишите первое сообщение 👋")).toBeTruthy();
  });

  it.each([
    ["", ""],
    ["not a date", ""],
    [null, ""],
  ])("gives an empty time for %j", (value, text) => {
    expect(messageTime(value)).toBe(text);
  });
});

describe("marking read", () => {
  it("marks unread messages read and refreshes the conversation badges", async () => {
    api.messages.conversations.mockResolvedValueOnce([conversation("a", 2)]).mockResolvedValue([conversation("a", 0)]);
    api.messages.history.mockResolvedValue([msg("a", ME, "раз"), msg("a", ME, "два")]);
    open("/messages/a");

    await waitFor(() => expect(api.messages.markRead).toHaveBeenCalledWith("a"));
    await waitFor(() => expect(api.messages.conversations).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(document.querySelector(".conv-unread")).toBeNull());
    expect(api.messages.markRead).toHaveBeenCalledTimes(1);
  });

  it("tries again on the next change of the list after a failure", async () => {
    api.messages.markRead.mockRejectedValueOnce(new Error("offline"));
    api.messages.history.mockResolvedValue([msg("a", ME, "раз")]);
    open("/messages/a");
    await waitFor(() => expect(api.messages.markRead).toHaveBeenCalledTimes(1));
    expect(api.messages.conversations).toHaveBeenCalledTimes(1);

    // A live message appended to the cached thread.
    act(() =>
      client.setQueryData<Message[]>(queryKeys.messages("a"), (list) => [...(list ?? []), msg("a", ME, "два")]),
    );
    await waitFor(() => expect(api.messages.markRead).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(api.messages.conversations).toHaveBeenCalledTimes(2));
  });

  it("scrolls to the newest message", async () => {
    const height = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(900);
    api.messages.history.mockResolvedValue([msg(ME, "a", "раз")]);
    open("/messages/a");
    await screen.findByText("раз");
    expect(screen.getByTestId("thread").scrollTop).toBe(900);
    height.mockRestore();
  });
});

describe("sending", () => {
  async function openThread(list: Message[] = []) {
    api.messages.history.mockResolvedValue(list);
    api.friends.list.mockResolvedValue([friend("a")]);
    open("/messages/a");
    await screen.findByPlaceholderText("Сообщение для Игрок a");
  }
  const enter = () => fireEvent.keyDown(input(), { key: "Enter" });

  it("sends nothing for white space and keeps it in the field", async () => {
    await openThread();
    fireEvent.change(input(), { target: { value: "   " } });
    enter();
    fireEvent.click(screen.getByRole("button", { name: "Отправить" }));
    expect(api.messages.send).not.toHaveBeenCalled();
    expect(input().value).toBe("   ");
  });

  it("sends the trimmed text, appends the answer and clears the field", async () => {
    await openThread();
    fireEvent.change(input(), { target: { value: "  привет  " } });
    enter();
    expect(api.messages.send).toHaveBeenCalledWith("a", "привет");
    await waitFor(() => expect(input().value).toBe(""));
    expect(bubbles().map((b) => b?.startsWith("привет"))).toEqual([true]);
    expect(api.messages.conversations).toHaveBeenCalledTimes(1);
  });

  it("shows a message once when its live update came before the answer", async () => {
    await openThread();
    let answer!: (m: Message) => void;
    api.messages.send.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    fireEvent.change(input(), { target: { value: "раз" } });
    enter();
    const sent = msg(ME, "a", "раз");
    act(() => client.setQueryData<Message[]>(queryKeys.messages("a"), (list) => [...(list ?? []), sent]));
    await act(async () => answer(sent));
    expect(bubbles()).toHaveLength(1);
    expect(input().value).toBe("");
  });

  it("shows a spinner while sending and sends once for a second Enter", async () => {
    await openThread();
    let answer!: (m: Message) => void;
    api.messages.send.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    fireEvent.change(input(), { target: { value: "раз" } });
    enter();
    enter();
    const button = screen.getByRole("button", { name: "Отправить" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.querySelector(".spinner")).not.toBeNull();
    await act(async () => answer(msg(ME, "a", "раз")));
    expect(api.messages.send).toHaveBeenCalledTimes(1);
    expect(button.disabled).toBe(false);
  });

  it("keeps the text and reports a refused send", async () => {
    await openThread();
    api.messages.send.mockRejectedValue(new ApiError(403, "not_friends", "Писать можно только друзьям"));
    fireEvent.change(input(), { target: { value: "привет" } });
    fireEvent.click(screen.getByRole("button", { name: "Отправить" }));
    await waitFor(() =>
      expect(newToasts()).toEqual([["error", "Сообщение не отправлено", "Писать можно только друзьям"]]),
    );
    expect(input().value).toBe("привет");
    expect(bubbles()).toEqual([]);
  });

  it("cuts pasted text at 4000 characters", async () => {
    await openThread();
    fireEvent.change(input(), { target: { value: "я".repeat(4100) } });
    expect(input().value).toHaveLength(4000);
  });

  it("drops the typed text when switching to another conversation", async () => {
    api.friends.list.mockResolvedValue([friend("a"), friend("b")]);
    open("/messages/a");
    await screen.findByPlaceholderText("Сообщение для Игрок a");
    fireEvent.change(input(), { target: { value: "черновик" } });
    fireEvent.click(item("Игрок b"));
    expect(await screen.findByPlaceholderText("Сообщение для Игрок b")).toBeTruthy();
    expect(input().value).toBe("");
  });
});
