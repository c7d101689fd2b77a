import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";

import type { Comment } from "../../core/api";
import { ApiError } from "../../core/api";
import { ProfileComments } from "./ProfileComments";
import { type FakeApi, markToasts, newClient, newToasts, useFakeApi, where } from "./testing";

let api: FakeApi;

beforeEach(() => {
  api = useFakeApi();
  markToasts();
});

afterEach(cleanup);

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

async function wall(canComment: boolean) {
  const client = newClient();
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/u/Boris"]}>
        <Routes>
          <Route path="*" element={<ProfileComments username="Boris" canComment={canComment} />} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  await act(async () => {});
  return client;
}

function comment(id: string, changes: Partial<Comment> = {}): Comment {
  return {
    id,
    author: { id: "u3", username: "vera", display_name: "Вера", avatar_url: null },
    body: `Текст ${id}`,
    created_at: new Date(Date.now() - 3 * 3600_000).toISOString(),
    can_delete: false,
    ...changes,
  };
}

const box = () => screen.getByPlaceholderText("Оставьте комментарий…") as HTMLTextAreaElement;
const sendButton = () => screen.getByRole("button", { name: "Отправить" }) as HTMLButtonElement;

describe("ProfileComments", () => {
  it("loads the first page for the owner's name", async () => {
    api.users.comments.mockResolvedValue([comment("c1")]);
    await wall(true);
    expect(api.users.comments).toHaveBeenCalledWith("Boris");
    expect(screen.getByText("Комментарии")).toBeTruthy();
    expect(screen.getByText("3 ч назад")).toBeTruthy();
  });

  it.each([
    [true, "empty", "Будьте первым!"],
    [false, "empty", "Комментариев пока нет."],
    // A list that could not be loaded is not an empty one.
    [true, "failed", "Не удалось загрузить комментарии"],
    [false, "failed", "Не удалось загрузить комментарии"],
  ])("canComment %s with a %s list says %s", async (canComment, how, text) => {
    vi.useFakeTimers();
    try {
      if (how === "failed") api.users.comments.mockRejectedValue(new ApiError(500, "internal", "Сбой"));
      await wall(canComment);
      // Past the one retry of a failed load.
      await act(async () => vi.advanceTimersByTimeAsync(1500));
      expect(screen.getByText(text)).toBeTruthy();
      if (how === "failed") expect(screen.queryByText(/Будьте первым|Комментариев пока нет/)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("offers no text box without the right to comment", async () => {
    await wall(false);
    expect(screen.queryByPlaceholderText("Оставьте комментарий…")).toBeNull();
    expect(screen.queryByRole("button", { name: "Отправить" })).toBeNull();
  });

  it.each([
    ["", true],
    ["   \n  ", true],
    [" a ", false],
  ])("text %j: send disabled %s", async (text, disabled) => {
    await wall(true);
    expect(box().maxLength).toBe(1000);
    fireEvent.change(box(), { target: { value: text } });
    expect(sendButton().disabled).toBe(disabled);
  });

  it("sends the text as typed, clears it and stays busy until the new list has arrived", async () => {
    await wall(true);
    let listArrives!: (list: Comment[]) => void;
    api.users.comments.mockReturnValueOnce(new Promise((resolve) => (listArrives = resolve)));
    fireEvent.change(box(), { target: { value: "  привет  " } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(box().value).toBe(""));
    expect(api.users.addComment).toHaveBeenCalledWith("Boris", "  привет  ");
    expect(api.users.comments).toHaveBeenCalledTimes(2);
    expect(sendButton().querySelector(".spinner")).toBeTruthy();
    await act(async () => listArrives([comment("c9", { body: "  привет  " })]));
    expect(sendButton().querySelector(".spinner")).toBeNull();
    expect(document.querySelector(".comment-body")?.textContent).toBe("  привет  ");
    expect(newToasts()).toEqual([]);
  });

  it("keeps the text and says so when a send fails", async () => {
    api.users.addComment.mockRejectedValue(new ApiError(403, "comments_closed", "Комментарии закрыты"));
    await wall(true);
    fireEvent.change(box(), { target: { value: "привет" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(newToasts()).toHaveLength(1));
    expect(newToasts()).toEqual([["error", "Комментарий не отправлен", "Комментарии закрыты"]]);
    expect(box().value).toBe("привет");
    expect(sendButton().disabled).toBe(false);
    expect(api.users.comments).toHaveBeenCalledTimes(1);
  });

  it("deletes only comments marked deletable, then reloads; a failed delete shows nothing", async () => {
    api.users.comments.mockResolvedValue([comment("c1", { can_delete: true }), comment("c2")]);
    await wall(true);
    const buttons = screen.getAllByRole("button", { name: "Удалить комментарий" });
    expect(buttons).toHaveLength(1);
    fireEvent.click(buttons[0]);
    await waitFor(() => expect(api.users.comments).toHaveBeenCalledTimes(2));
    expect(api.users.deleteComment).toHaveBeenCalledWith("Boris", "c1");

    api.users.deleteComment.mockRejectedValue(new ApiError(404, "not_found", "Комментарий не найден"));
    fireEvent.click(screen.getByRole("button", { name: "Удалить комментарий" }));
    await act(async () => {});
    expect(api.users.comments).toHaveBeenCalledTimes(2);
    expect(newToasts()).toEqual([]);
  });

  it("keeps line breaks of a comment and opens its author's profile", async () => {
    api.users.comments.mockResolvedValue([comment("c1", { body: "раз\nдва" })]);
    await wall(false);
    expect(document.querySelector(".comment-body")?.textContent).toBe("раз\nдва");
    fireEvent.click(screen.getByText("Вера"));
    expect(where()).toBe("/u/vera");
  });
});
