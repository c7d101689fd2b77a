import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { MemoryRouter, useLocation } from "react-router";

import type { ApiClient, Friend, GameSummary } from "../../core/api";
import { AuthStore } from "../../core/session";
import { GlobalSearch } from "./index";

notifyManager.setScheduler((callback) => callback());

const games = [
  {
    slug: "moth-lantern",
    title: "Moth Lantern",
    tagline: "Свет во тьме",
    tags: ["платформер"],
    owned: true,
    cover_url: "c.png",
    icon_url: "i.png",
  },
  {
    slug: "ember-circuit",
    title: "Ember Circuit",
    tagline: "Гонки",
    tags: [],
    owned: false,
    cover_url: null,
    icon_url: null,
  },
] as GameSummary[];

const friends = [
  { id: "u-7", username: "anna", display_name: "Анна Ким", avatar_url: null, presence: { status: "online" } },
] as Friend[];

let api: { games: { list: ReturnType<typeof vi.fn> }; friends: { list: ReturnType<typeof vi.fn> } };

beforeEach(() => {
  api = { games: { list: vi.fn(async () => games) }, friends: { list: vi.fn(async () => friends) } };
  AuthStore.setState({ api: api as unknown as ApiClient });
});

afterEach(() => {
  cleanup();
  AuthStore.setState(AuthStore.getInitialState(), true);
});

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

async function open() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <GlobalSearch />
        <input aria-label="Другое поле" defaultValue="" />
        <p>Снаружи</p>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  await act(async () => {});
  return screen.getByRole("combobox", { name: "Поиск" }) as HTMLInputElement;
}

const options = () => screen.queryAllByRole("option");
const optionTitles = () => options().map((o) => o.querySelector("b")?.textContent);
const selected = () =>
  options()
    .find((o) => o.getAttribute("aria-selected") === "true")
    ?.querySelector("b")?.textContent;
const type = (input: HTMLInputElement, value: string) => fireEvent.change(input, { target: { value } });
const key = (input: HTMLInputElement, k: string) => fireEvent.keyDown(input, { key: k });

describe("GlobalSearch", () => {
  it("is a closed combobox until focused; focus shows 4 games and 4 sections, no friends", async () => {
    const input = await open();
    expect(input.getAttribute("placeholder")).toBe("Поиск игр, друзей и разделов");
    expect(input.getAttribute("aria-controls")).toBe("gsearch-panel");
    expect(input.getAttribute("aria-expanded")).toBe("false");
    expect(screen.getByText("Ctrl K")).toBeTruthy();
    expect(screen.queryByRole("listbox")).toBeNull();

    fireEvent.focus(input);
    expect(input.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("listbox").id).toBe("gsearch-panel");
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(["Игры", "Разделы"]);
    expect(optionTitles()).toEqual([
      "Moth Lantern",
      "Ember Circuit",
      "Магазин",
      "Библиотека",
      "Торговая площадка",
      "Инвентарь",
    ]);
    expect(options()[0].textContent).toContain("В библиотеке");
    expect(options()[1].textContent).toContain("Гонки");
    expect(options()[0].querySelector("img")?.getAttribute("src")).toBe("i.png");
  });

  it("shows the typed text as typed when nothing matches", async () => {
    const input = await open();
    type(input, "  нет такого ");
    expect(screen.getByRole("listbox").textContent).toBe("Ничего не нашлось по запросу «  нет такого »");
    expect(options()).toEqual([]);
  });

  it("moves the active hit with the arrows, wrapping at both ends", async () => {
    const input = await open();
    type(input, "ан");
    expect(optionTitles()).toEqual(["Анна Ким", "Библиотека", "Кошелёк", "Стримы"]);
    expect(selected()).toBe("Анна Ким");
    key(input, "ArrowUp");
    expect(selected()).toBe("Стримы");
    key(input, "ArrowDown");
    expect(selected()).toBe("Анна Ким");
    key(input, "ArrowDown");
    expect(selected()).toBe("Библиотека");
    // Typing returns to the first hit.
    type(input, "анн");
    expect(selected()).toBe("Анна Ким");
  });

  it("Enter on a friend opens the conversation, clears and closes the box", async () => {
    const input = await open();
    input.focus();
    type(input, "анна");
    expect(optionTitles()).toEqual(["Анна Ким"]);
    expect(options()[0].textContent).toContain("@anna · написать");
    key(input, "Enter");
    expect(screen.getByTestId("where").textContent).toBe("/messages/u-7");
    expect(input.value).toBe("");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).not.toBe(input);
  });

  it("Enter with no hit does nothing", async () => {
    const input = await open();
    type(input, "zzz");
    key(input, "Enter");
    expect(screen.getByTestId("where").textContent).toBe("/");
    expect(input.value).toBe("zzz");
  });

  it("the pointer makes a hit active and a click chooses it without losing focus first", async () => {
    const input = await open();
    input.focus();
    type(input, "ember");
    const hit = options()[0];
    fireEvent.mouseEnter(options()[0]);
    expect(fireEvent.mouseDown(hit)).toBe(false);
    fireEvent.click(hit);
    expect(screen.getByTestId("where").textContent).toBe("/games/ember-circuit");
  });

  it("Escape closes and blurs, keeping the text", async () => {
    const input = await open();
    input.focus();
    type(input, "moth");
    key(input, "Escape");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).not.toBe(input);
    expect(input.value).toBe("moth");
  });

  it.each([
    ["Tab takes the focus on to the next field", true, () => userEvent.tab()],
    ["Escape is pressed with the focus outside the input", false, () => userEvent.keyboard("{Escape}")],
  ])("the list closes when %s, and the text stays", async (_, focused, press) => {
    const input = await open();
    type(input, "moth");
    if (focused) input.focus();
    expect(screen.getByRole("listbox")).toBeTruthy();

    await press();

    expect(screen.queryByRole("listbox")).toBeNull();
    expect(input.value).toBe("moth");
  });

  it("a press outside closes the list, a press inside does not", async () => {
    const input = await open();
    fireEvent.focus(input);
    fireEvent.mouseDown(screen.getByRole("listbox"));
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("Снаружи"));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("a press whose way up the title bar's drag handling stops still closes the list", async () => {
    const stop = (e: MouseEvent) => e.stopPropagation();
    document.addEventListener("mousedown", stop);
    try {
      const input = await open();
      fireEvent.focus(input);
      fireEvent.mouseDown(screen.getByText("Снаружи"));
      expect(screen.queryByRole("listbox")).toBeNull();
    } finally {
      document.removeEventListener("mousedown", stop);
    }
  });

  it.each([
    ["Ctrl+k", { ctrlKey: true, key: "k" }],
    ["Ctrl+K", { ctrlKey: true, key: "K" }],
    ["Cmd+k", { metaKey: true, key: "k" }],
  ])("%s from another field focuses the search and selects its text", async (_name, init) => {
    const input = await open();
    type(input, "moth");
    key(input, "Escape");
    const other = screen.getByLabelText("Другое поле") as HTMLInputElement;
    other.focus();
    const pressed = fireEvent.keyDown(other, init);
    expect(pressed).toBe(false);
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 4]);
    expect(screen.getByRole("listbox")).toBeTruthy();
  });

  it("does nothing behind an open dialog: the dialog keeps the focus and what was typed", async () => {
    const input = await open();
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    const field = document.createElement("input");
    field.value = "12,50";
    dialog.append(field);
    document.body.append(dialog);
    try {
      field.focus();
      fireEvent.keyDown(field, { ctrlKey: true, key: "k" });
      expect(document.activeElement).toBe(field);
      expect(input.value).toBe("");
      expect(screen.queryByRole("listbox")).toBeNull();
    } finally {
      dialog.remove();
    }
  });

  it("a plain k types as usual", async () => {
    await open();
    const other = screen.getByLabelText("Другое поле");
    other.focus();
    expect(fireEvent.keyDown(other, { key: "k" })).toBe(true);
    expect(document.activeElement).toBe(other);
  });

  it("with both lists failed still finds the sections, and says what it could not search", async () => {
    api.games.list.mockRejectedValue(new Error("boom"));
    api.friends.list.mockRejectedValue(new Error("boom"));
    const input = await open();
    type(input, "а");
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(["Разделы"]);
    expect(screen.getByRole("alert").textContent).toBe("Не удалось загрузить игры и друзей — они не ищутся");
  });

  it("stops listening to the window when removed", async () => {
    const remove = vi.spyOn(window, "removeEventListener");
    await open();
    cleanup();
    expect(remove.mock.calls.map((c) => c[0])).toEqual(expect.arrayContaining(["keydown", "mousedown"]));
    remove.mockRestore();
  });

  it.each([
    ["the games", "games", "Не удалось загрузить игры — они не ищутся"],
    ["the friends", "friends", "Не удалось загрузить друзей — они не ищутся"],
  ] as const)(
    "says when %s could not be loaded rather than finding nothing, and asks nothing of its own",
    async (_, source, line) => {
      api[source].list.mockRejectedValue(new Error("offline"));
      const input = await open();
      type(input, "zzz");
      expect(screen.getByRole("alert").textContent).toBe(line);
      expect(screen.queryByText(/Ничего не нашлось/)).toBeNull();
      const asked = api.games.list.mock.calls.length + api.friends.list.mock.calls.length;

      fireEvent.blur(input);
      fireEvent.mouseDown(screen.getByText("Снаружи"));
      await act(async () => fireEvent.focus(input));
      expect(api.games.list.mock.calls.length + api.friends.list.mock.calls.length).toBe(asked);
      expect(screen.getByRole("alert").textContent).toBe(line);
    },
  );

  it("while its lists load finds in what is there, and says when that is nothing", async () => {
    api.games.list.mockReturnValue(new Promise(() => {}));
    api.friends.list.mockReturnValue(new Promise(() => {}));
    const input = await open();
    type(input, "настр");
    expect(optionTitles()).toEqual(["Настройки"]);
    type(input, "zzz");
    expect(screen.getByText("Ничего не нашлось по запросу «zzz»")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
