import "@testing-library/jest-dom/vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import { ApiError } from "../../core/api";
import type { User } from "../../core/api";
import { AuthStore } from "../../core/session";
import { AccountProfileTab } from "./index";
import { fakeApi, item, markToasts, newToasts, renderScreen, sampleUser, signIn, type FakeApi } from "./testing";

vi.mock("../economy", () => ({
  ItemTile: ({ def, active, onClick }: { def: { name: string }; active?: boolean; onClick?: () => void }) => (
    <button type="button" data-testid="item-tile" aria-pressed={active} onClick={onClick}>
      {def.name}
    </button>
  ),
}));
vi.mock("../profile", () => ({ countryName: (code: string) => `country:${code}` }));

let api: FakeApi;

function open(user: User = sampleUser()) {
  signIn(user, api);
  return renderScreen(<AccountProfileTab />);
}

const field = (label: string) => screen.getByLabelText(new RegExp(`^${label}`)) as HTMLInputElement & HTMLSelectElement;
const saveButton = () => screen.getByRole("button", { name: "Сохранить" });
const sentChanges = () => api.users.update.mock.lastCall?.[0];

function chooseFile(file: File) {
  const input = screen.getByTestId("avatar-file") as HTMLInputElement;
  fireEvent.change(input, { target: { files: [file] } });
  return input;
}

beforeEach(() => {
  api = fakeApi();
  markToasts();
});
afterEach(cleanup);

describe("profile form", () => {
  it("sends exactly the form's fields, with the stored achievements, and keeps the values", async () => {
    api.games.library.mockResolvedValue([
      { id: "g1", slug: "demo", title: "Демо", cover_url: null, branches: [] },
      { id: "g2", slug: "other", title: "Другая", cover_url: null, branches: [] },
    ]);
    const achievements = [{ game: "demo", key: "first" }];
    open(
      sampleUser({
        bio: "старое",
        country: "RU",
        showcase: { favorite_game: "demo", items: [], achievements },
      }),
    );
    await screen.findByRole("option", { name: "Другая" }, { timeout: 3000 });

    fireEvent.change(field("Отображаемое имя"), { target: { value: "  Новое имя " } });
    fireEvent.change(field("Настоящее имя"), { target: { value: "Анна" } });
    fireEvent.change(field("О себе"), { target: { value: "Привет" } });
    fireEvent.change(field("Любимая игра"), { target: { value: "other" } });
    fireEvent.click(saveButton());

    await waitFor(() => expect(newToasts()).toEqual([["success", "Профиль сохранён", null]]));
    expect(sentChanges()).toEqual({
      display_name: "  Новое имя ",
      bio: "Привет",
      real_name: "Анна",
      country: "RU",
      showcase: { favorite_game: "other", items: [], achievements },
    });
    expect(AuthStore.getState().user?.display_name).toBe("  Новое имя ");
    expect(field("О себе").value).toBe("Привет");
  });

  it("sends the empty country for «Не указывать» and a null favourite for «Не показывать»", async () => {
    open(sampleUser({ country: "DE", showcase: { favorite_game: "demo", items: [], achievements: [] } }));
    fireEvent.change(field("Страна"), { target: { value: "" } });
    fireEvent.change(field("Любимая игра"), { target: { value: "" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(api.users.update).toHaveBeenCalledOnce());
    expect(sentChanges()).toMatchObject({ country: "", showcase: { favorite_game: null, achievements: [] } });
  });

  it("offers the countries in their order and sends a stored code outside them back unchanged", async () => {
    open(sampleUser({ country: "NO" }));
    const options = within(field("Страна"))
      .getAllByRole("option")
      .map((o) => (o as HTMLOptionElement).value);
    expect(options.slice(0, 4)).toEqual(["", "RU", "BY", "KZ"]);
    expect(options).toHaveLength(1 + 25 + 1);
    expect(field("Страна").value).toBe("NO");
    fireEvent.click(saveButton());
    await waitFor(() => expect(sentChanges()?.country).toBe("NO"));
  });

  it("reports a failed save and keeps what was typed", async () => {
    api.users.update.mockRejectedValue(new ApiError(400, "invalid_field", "Имя не может быть пустым"));
    open();
    fireEvent.change(field("Отображаемое имя"), { target: { value: "" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(newToasts()).toEqual([["error", "Не удалось сохранить", "Имя не может быть пустым"]]));
    expect(field("Отображаемое имя").value).toBe("");
    expect(AuthStore.getState().user?.display_name).toBe("Анна Ким");
  });

  it("shows the stored record in the head, not the typing, and is not overwritten by later records", async () => {
    open();
    fireEvent.change(field("Отображаемое имя"), { target: { value: "Черновик" } });
    expect(screen.getByText("Анна Ким", { selector: ".account-name" })).toBeInTheDocument();
    act(() => AuthStore.getState().setUser(sampleUser({ display_name: "С сервера", bio: "новое" })));
    expect(screen.getByText("С сервера", { selector: ".account-name" })).toBeInTheDocument();
    expect(field("Отображаемое имя").value).toBe("Черновик");
    expect(field("О себе").value).toBe("");
  });

  it("opens the player's own profile", async () => {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Как видят другие" }));
    expect(await screen.findByTestId("profile-route")).toHaveTextContent("anna_k");
  });
});

describe("item showcase", () => {
  const seven = ["a", "b", "c", "d", "e", "f", "g"].map((id) => item(id));

  it("takes at most six items, in click order, and frees a place when one is removed", async () => {
    api.inventory.mine.mockResolvedValue(seven);
    open();
    await screen.findAllByTestId("item-tile");
    for (const id of ["c", "a", "b", "d", "e", "f", "g"]) fireEvent.click(screen.getByText(`Предмет ${id}`));

    expect(screen.getByText("Витрина предметов · 6/6")).toBeInTheDocument();
    expect(screen.getByText("Предмет g")).toHaveAttribute("aria-pressed", "false");

    fireEvent.click(screen.getByText("Предмет a"));
    expect(screen.getByText("Витрина предметов · 5/6")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Предмет g"));
    fireEvent.click(saveButton());
    await waitFor(() => expect(sentChanges()?.showcase?.items).toEqual(["c", "b", "d", "e", "f", "g"]));
  });

  it("says the inventory is empty while it is not loaded", () => {
    api.inventory.mine.mockReturnValue(new Promise(() => {}));
    open(sampleUser({ showcase: { favorite_game: null, items: ["x"], achievements: [] } }));
    expect(screen.getByText("В инвентаре пока нет предметов.")).toBeInTheDocument();
    expect(screen.getByText("Витрина предметов · 1/6")).toBeInTheDocument();
  });

  it("drops stored items that are no longer in the loaded inventory", async () => {
    api.inventory.mine.mockResolvedValue([item("a"), item("b")]);
    open(sampleUser({ showcase: { favorite_game: null, items: ["gone", "b", "a"], achievements: [] } }));
    await screen.findAllByTestId("item-tile");
    expect(screen.getByText("Витрина предметов · 2/6")).toBeInTheDocument();
    fireEvent.click(saveButton());
    await waitFor(() => expect(sentChanges()?.showcase?.items).toEqual(["b", "a"]));
  });

  it("keeps the stored items when the inventory fails to load", async () => {
    api.inventory.mine.mockRejectedValue(new Error("offline"));
    open(sampleUser({ showcase: { favorite_game: null, items: ["a"], achievements: [] } }));
    await waitFor(() => expect(api.inventory.mine).toHaveBeenCalled());
    fireEvent.click(saveButton());
    await waitFor(() => expect(sentChanges()?.showcase?.items).toEqual(["a"]));
  });
});

describe("profile background", () => {
  const backgrounds = [
    item("bg1", "profile_background", { name: "Закат", image_url: "http://127.0.0.1:8787/bg1.jpg" }),
    item("bg2", "profile_background", { name: "Лес", icon_url: "http://127.0.0.1:8787/bg2.png" }),
    item("hat", "cosmetic", { name: "Шляпа" }),
  ];
  const choice = (name: string) => screen.getByText(name, { selector: ".account-bg-name" }).closest("button")!;

  it("offers only background items, marks the stored one and applies a choice at once", async () => {
    api.inventory.mine.mockResolvedValue(backgrounds);
    api.users.me.mockResolvedValue(sampleUser({ profile_background_id: "bg2" }));
    open(sampleUser({ profile_background_id: "bg1" }));
    await screen.findByText("Лес", { selector: ".account-bg-name" });
    expect(screen.queryByText("Шляпа", { selector: ".account-bg-name" })).toBeNull();
    expect(choice("Закат")).toHaveAttribute("aria-pressed", "true");
    expect(choice("Без фона")).toHaveAttribute("aria-pressed", "false");
    expect(choice("Закат").querySelector("img")).toHaveAttribute("src", "http://127.0.0.1:8787/bg1.jpg");
    expect(choice("Лес").querySelector("img")).toHaveAttribute("src", "http://127.0.0.1:8787/bg2.png");

    fireEvent.click(choice("Лес"));
    await waitFor(() => expect(choice("Лес")).toHaveAttribute("aria-pressed", "true"));
    expect(api.inventory.setBackground).toHaveBeenCalledWith("bg2");
    expect(api.users.update).not.toHaveBeenCalled();
  });

  it("clears the background with «Без фона», also when it is already shown as active", async () => {
    open();
    fireEvent.click(choice("Без фона"));
    await waitFor(() => expect(api.users.me).toHaveBeenCalledOnce());
    expect(api.inventory.clearBackground).toHaveBeenCalledOnce();
  });

  it.each([
    ["the background call", (a: FakeApi) => a.inventory.clearBackground.mockRejectedValue(new Error("Нет сети"))],
    ["re-reading the user", (a: FakeApi) => a.users.me.mockRejectedValue(new Error("Нет сети"))],
  ])("reports a failure of %s", async (_name, fail) => {
    fail(api);
    open();
    fireEvent.click(choice("Без фона"));
    await waitFor(() => expect(newToasts()).toEqual([["error", "Не удалось", "Нет сети"]]));
  });
});

describe("avatar upload", () => {
  const png = (size = 1000, name = "me.png", type = "image/png") => {
    const file = new File(["x"], name, { type });
    Object.defineProperty(file, "size", { value: size });
    return file;
  };

  it("uploads, replaces the user and uploads the same file again when chosen twice", async () => {
    open();
    const file = png();
    const input = chooseFile(file);
    expect(input.value).toBe("");
    await waitFor(() => expect(newToasts()).toEqual([["success", "Аватар обновлён", null]]));
    expect(AuthStore.getState().user?.avatar_url).toBe("http://127.0.0.1:8787/a.png");
    chooseFile(file);
    await waitFor(() => expect(api.users.uploadAvatar).toHaveBeenCalledTimes(2));
    expect(api.users.uploadAvatar.mock.calls[1][0]).toBe(file);
  });

  it("keeps the button busy while the upload runs", async () => {
    let finish!: (user: User) => void;
    api.users.uploadAvatar.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    open();
    chooseFile(png());
    const button = screen.getByRole("button", { name: "Сменить аватар" });
    await waitFor(() => expect(button).toBeDisabled());
    await act(async () => finish(sampleUser()));
    expect(button).toBeEnabled();
  });

  it.each([
    [
      "a format the server does not take",
      png(100, "me.gif", "image/gif"),
      null,
      ["Этот формат не подойдёт", "«me.gif» — нужен PNG, JPEG или WebP."],
    ],
    [
      "a file above the announced limit",
      png(3 * 1024 * 1024, "big.png"),
      2.5 * 1024 * 1024,
      [
        "Файл слишком большой",
        "«big.png» весит 3.0 МБ, а сервер принимает до 2,5 МБ. Уменьшите картинку или сохраните её в JPEG или WebP.",
      ],
    ],
    [
      "a file above the default limit when none is announced",
      png(6 * 1024 * 1024, "big.png"),
      0,
      [
        "Файл слишком большой",
        "«big.png» весит 6.0 МБ, а сервер принимает до 5 МБ. Уменьшите картинку или сохраните её в JPEG или WebP.",
      ],
    ],
  ])("refuses %s before sending", async (_name, file, limit, [title, text]) => {
    if (limit !== null) api.limits.mockResolvedValue({ image_bytes: limit });
    open();
    await waitFor(() => expect(api.limits).toHaveBeenCalled());
    if (limit) await screen.findByText(/до 2,5 МБ/);
    chooseFile(file);
    expect(newToasts()).toEqual([["error", title, text]]);
    expect(api.users.uploadAvatar).not.toHaveBeenCalled();
  });

  it("shows the announced limit in the hint and the default one before it is known", async () => {
    let answer!: (limits: { image_bytes: number }) => void;
    api.limits.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    open();
    expect(screen.getByText("PNG, JPEG или WebP, до 5 МБ")).toBeInTheDocument();
    await act(async () => answer({ image_bytes: 2 * 1024 * 1024 }));
    expect(await screen.findByText("PNG, JPEG или WebP, до 2 МБ")).toBeInTheDocument();
  });

  it("reports a failed upload with the error's message", async () => {
    api.users.uploadAvatar.mockRejectedValue(new ApiError(413, "too_large", "Файл слишком большой для сервера."));
    open();
    chooseFile(png());
    await waitFor(() =>
      expect(newToasts()).toEqual([["error", "Аватар не загружен", "Файл слишком большой для сервера."]]),
    );
    expect(screen.getByRole("button", { name: "Сменить аватар" })).toBeEnabled();
  });
});
