import "@testing-library/jest-dom/vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

import { ApiError } from "../../core/api";
import type { LinkedApps, PublicProfile, Session, User } from "../../core/api";
import { queryKeys } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { AccountScreen } from "./index";
import { fakeApi, markToasts, newToasts, renderScreen, sampleUser, signIn, type FakeApi } from "./testing";

vi.mock("../economy", () => ({ ItemTile: () => null }));
vi.mock("../profile", () => ({ countryName: (code: string) => code }));
// The page on Linux: the system's name comes from the platform constants alone.
vi.mock("../../core/session/platform", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/session/platform")>()),
  osName: "Linux",
}));

let api: FakeApi;
let logout: ReturnType<typeof signIn>["logout"];

function open(user: User = sampleUser()) {
  ({ logout } = signIn(user, api));
  return renderScreen(<AccountScreen />);
}

const tab = (name: string) => screen.getByRole("tab", { name });
const openTab = (name: string) => fireEvent.click(tab(name));

beforeEach(() => {
  api = fakeApi();
  markToasts();
});
afterEach(cleanup);

describe("AccountScreen", () => {
  it("starts on the profile and drops unsaved edits when another tab is shown", async () => {
    open(sampleUser({ bio: "Сохранённое" }));
    expect(screen.getByRole("heading", { name: "Аккаунт" })).toBeInTheDocument();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "Профиль",
      "Приватность",
      "Безопасность",
      "Pelmoran ID",
      "Пригласить друзей",
    ]);
    expect(tab("Профиль")).toHaveAttribute("aria-selected", "true");

    const bio = () => screen.getByLabelText(/^О себе/) as HTMLTextAreaElement;
    fireEvent.change(bio(), { target: { value: "Черновик" } });
    openTab("Приватность");
    expect(screen.queryByLabelText(/^О себе/)).toBeNull();
    openTab("Профиль");
    expect(bio().value).toBe("Сохранённое");
  });
});

describe("privacy", () => {
  const row = (field: string) => document.querySelector(`[data-field="${field}"]`) as HTMLElement;
  const selected = (field: string) =>
    within(row(field))
      .getAllByRole("tab")
      .find((t) => t.getAttribute("aria-selected") === "true")?.textContent;

  it("shows the stored values with each row's options", () => {
    open();
    openTab("Приватность");
    expect(screen.getByText("Кто что видит")).toBeInTheDocument();
    expect(selected("privacy_profile")).toBe("Все");
    expect(selected("privacy_games")).toBe("Друзья");
    expect(selected("privacy_inventory")).toBe("Только я");
    expect(
      within(row("comments_policy"))
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Все", "Друзья", "Никто"]);
  });

  it.each([
    ["privacy_profile", "Друзья", "friends"],
    ["privacy_games", "Друзья", "friends"],
    ["privacy_inventory", "Все", "public"],
    ["comments_policy", "Никто", "nobody"],
  ])("sends %s alone and moves only after the answer", async (field, label, value) => {
    let answer!: (user: User) => void;
    api.users.update.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    open();
    openTab("Приватность");
    const before = selected(field);
    fireEvent.click(within(row(field)).getByRole("tab", { name: label }));
    expect(api.users.update).toHaveBeenCalledWith({ [field]: value });
    expect(selected(field)).toBe(before);
    await act(async () => answer(sampleUser({ [field]: value })));
    expect(selected(field)).toBe(label);
    expect(newToasts()).toEqual([["success", "Сохранено", null]]);
  });

  it("sends the option already shown again", async () => {
    open();
    openTab("Приватность");
    fireEvent.click(within(row("privacy_games")).getByRole("tab", { name: "Друзья" }));
    await waitFor(() => expect(newToasts()).toEqual([["success", "Сохранено", null]]));
    expect(api.users.update).toHaveBeenCalledWith({ privacy_games: "friends" });
  });

  it("stays on the stored value when the save fails", async () => {
    api.users.update.mockRejectedValue(new ApiError(500, "server", "Ошибка сервера (500)"));
    open();
    openTab("Приватность");
    fireEvent.keyDown(within(row("privacy_profile")).getByRole("tab", { name: "Все" }), { key: "ArrowRight" });
    expect(api.users.update).toHaveBeenCalledWith({ privacy_profile: "friends" });
    await waitFor(() => expect(newToasts()).toEqual([["error", "Не удалось", "Ошибка сервера (500)"]]));
    expect(selected("privacy_profile")).toBe("Все");
  });
});

describe("password", () => {
  const current = () => screen.queryByLabelText("Текущий пароль") as HTMLInputElement | null;
  const next = () => screen.getByLabelText(/^Новый пароль/) as HTMLInputElement;
  const button = () => screen.getByRole("button", { name: "Сохранить пароль" });

  it.each([
    [true, "", "12345678", false],
    [true, "old", "1234567", false],
    [true, "old", "12345678", true],
    [false, "", "1234567", false],
    [false, "", "12345678", true],
  ])("with a password %s, current %j and new %j the button is enabled: %s", (has, cur, nw, enabled) => {
    open(sampleUser({ has_password: has }));
    openTab("Безопасность");
    if (cur) fireEvent.change(current()!, { target: { value: cur } });
    fireEvent.change(next(), { target: { value: nw } });
    expect(button().hasAttribute("disabled")).toBe(!enabled);
  });

  it("sets a first password: no current field, null sent, record marked, fields emptied", async () => {
    open(sampleUser({ has_password: false }));
    openTab("Безопасность");
    expect(screen.getByRole("heading", { name: "Задать пароль" })).toBeInTheDocument();
    expect(
      screen.getByText("Вы входите через Google или Discord. Пароль позволит входить и по почте."),
    ).toBeInTheDocument();
    expect(current()).toBeNull();
    fireEvent.change(next(), { target: { value: "new-secret" } });
    fireEvent.click(button());
    await waitFor(() =>
      expect(newToasts()).toEqual([
        ["success", "Пароль задан", "Теперь можно входить по почте и паролю, в том числе в Pelmoran Studio"],
      ]),
    );
    expect(api.users.changePassword).toHaveBeenCalledWith(null, "new-secret");
    expect(AuthStore.getState().user).toEqual(sampleUser({ has_password: true }));
    expect(screen.getByRole("heading", { name: "Смена пароля" })).toBeInTheDocument();
    expect(next().value).toBe("");
  });

  it("changes a password and reports it as changed", async () => {
    open();
    openTab("Безопасность");
    fireEvent.change(current()!, { target: { value: "old-secret" } });
    fireEvent.change(next(), { target: { value: "new-secret" } });
    fireEvent.click(button());
    await waitFor(() => expect(newToasts()[0]?.[1]).toBe("Пароль изменён"));
    expect(api.users.changePassword).toHaveBeenCalledWith("old-secret", "new-secret");
    expect(current()!.value).toBe("");
  });

  it("marks no one else's record when another account signed in before the answer", async () => {
    let done!: () => void;
    api.users.changePassword.mockReturnValue(new Promise<void>((resolve) => (done = resolve)));
    open(sampleUser({ has_password: false }));
    openTab("Безопасность");
    fireEvent.change(next(), { target: { value: "new-secret" } });
    fireEvent.click(button());
    await waitFor(() => expect(api.users.changePassword).toHaveBeenCalled());
    const carol = sampleUser({ id: "u2", username: "carol", has_password: false });
    act(() => AuthStore.setState({ user: carol }));

    await act(async () => done());

    expect(AuthStore.getState().user).toEqual(carol);
  });

  it("keeps the fields when the change is refused", async () => {
    api.users.changePassword.mockRejectedValue(new ApiError(403, "invalid_password", "Текущий пароль неверен"));
    open();
    openTab("Безопасность");
    fireEvent.change(current()!, { target: { value: "wrong" } });
    fireEvent.change(next(), { target: { value: "new-secret" } });
    fireEvent.click(button());
    await waitFor(() => expect(newToasts()).toEqual([["error", "Не удалось", "Текущий пароль неверен"]]));
    expect(current()!.value).toBe("wrong");
    expect(next().value).toBe("new-secret");
    expect(AuthStore.getState().user?.has_password).toBe(true);
  });
});

describe("sessions", () => {
  const sessions: Session[] = [
    {
      id: "s1",
      client: "launcher",
      ip: "127.0.0.1",
      last_used_at: new Date().toISOString(),
      created_at: "2024-03-05T10:00:00Z",
    },
    { id: "s2", client: "music", ip: null, last_used_at: "2024-03-05T10:00:00Z", created_at: "2024-03-05T10:00:00Z" },
    { id: "s3", client: "toString", last_used_at: "2024-03-05T10:00:00Z", created_at: "2024-03-05T10:00:00Z" },
  ];
  const rows = () => screen.getAllByTestId("session");

  it("lists every session in the server's order with its client, address and times", async () => {
    api.users.sessions.mockResolvedValue(sessions);
    open();
    openTab("Безопасность");
    await screen.findAllByTestId("session");
    expect(rows().map((r) => r.querySelector(".account-row-title")?.textContent)).toEqual([
      "Лаунчер",
      "Pelmoran Music",
      "toString",
    ]);
    expect(rows()[0]).toHaveTextContent("127.0.0.1 · активность только что · вход 5 марта 2024");
    expect(rows()[1]).toHaveTextContent(/^Pelmoran Music— · активность/);
  });

  it("ends any session, the launcher's own too, and reads the list again; a failure says nothing", async () => {
    api.users.sessions.mockResolvedValue(sessions);
    api.users.revokeSession.mockRejectedValueOnce(new Error("gone"));
    open();
    openTab("Безопасность");
    await screen.findAllByTestId("session");
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Завершить" }));
    await waitFor(() => expect(api.users.sessions).toHaveBeenCalledTimes(2));
    expect(api.users.revokeSession).toHaveBeenCalledWith("s1");
    fireEvent.click(within(rows()[1]).getByRole("button", { name: "Завершить" }));
    await waitFor(() => expect(api.users.sessions).toHaveBeenCalledTimes(3));
    expect(newToasts()).toEqual([]);
  });

  it("signs out here through the session store", () => {
    open();
    openTab("Безопасность");
    fireEvent.click(screen.getByRole("button", { name: "Выйти здесь" }));
    expect(logout).toHaveBeenCalledOnce();
  });

  it("tells of a secret store that failed during the sign-out", async () => {
    open();
    logout.mockRejectedValueOnce("Couldn't access platform secure storage: locked");
    openTab("Безопасность");
    fireEvent.click(screen.getByRole("button", { name: "Выйти здесь" }));
    await waitFor(() =>
      expect(newToasts()).toEqual([
        ["error", "Выход выполнен не полностью", "Couldn't access platform secure storage: locked"],
      ]),
    );
  });
});

describe("linked apps", () => {
  const apps = (changes: Partial<LinkedApps> = {}): LinkedApps => ({
    linked: [],
    clients: [],
    music: { tracks: 0, playlists: 0 },
    pelmoran: null,
    ...changes,
  });

  it("shows links, the desktop system, music and open sign-ins", async () => {
    api.users.apps.mockResolvedValue(
      apps({
        linked: [
          { app: "Pelmoran ID", username: "anna_k", how: "created", since: "2024-03-05T10:00:00Z", source: "pelmoran" },
          { app: "Форум", username: "anna", how: "imported", since: "2024-03-05T10:00:00Z", source: "forum" },
        ],
        pelmoran: { device: "", updated_at: new Date().toISOString() },
        music: { tracks: 1, playlists: 0 },
        clients: [
          { client: "launcher", sessions: 1, last_used_at: new Date().toISOString() },
          { client: "web", sessions: 2, last_used_at: new Date().toISOString() },
          { client: "cli", sessions: 5, last_used_at: new Date().toISOString() },
        ],
      }),
    );
    open();
    openTab("Pelmoran ID");
    expect(await screen.findByText("Pelmoran ID · @anna_k")).toBeInTheDocument();
    expect(screen.getByText(/^аккаунт перенесён в Pelmoran ID · с 5 марта 2024/)).toBeInTheDocument();
    expect(screen.getByText(/^imported · с 5 марта 2024/)).toBeInTheDocument();
    expect(screen.getByText("Pelmoran OS · компьютер")).toBeInTheDocument();
    expect(screen.getByText("настройки синхронизированы только что")).toBeInTheDocument();
    expect(screen.getByText("1 треков · 0 плейлистов")).toBeInTheDocument();
    expect(screen.queryByText(/Пока только лаунчер/)).toBeNull();
    expect(screen.getByText("Лаунчер Pelmoran").nextSibling).toHaveTextContent("1 сессия · активность только что");
    expect(screen.getByText("Браузер").nextSibling).toHaveTextContent("2 сессии");
    expect(screen.getByText("cli").nextSibling).toHaveTextContent("5 сессии");
    expect(
      screen.getByText(/^@anna_k входит в лаунчер, Pelmoran Music и Pelmoran OS\. Пароль один/),
    ).toBeInTheDocument();
  });

  it("says only the launcher is linked once the answer has neither links nor the desktop system", async () => {
    api.users.apps.mockResolvedValue(apps());
    open();
    openTab("Pelmoran ID");
    expect(await screen.findByText(/^Пока только лаунчер\./)).toBeInTheDocument();
    expect(screen.queryByText("Музыка")).toBeNull();
  });

  it("shows no text while the answer is missing", async () => {
    api.users.apps.mockRejectedValue(new Error("offline"));
    open();
    openTab("Pelmoran ID");
    await waitFor(() => expect(api.users.apps).toHaveBeenCalled());
    expect(screen.queryByText(/Пока только лаунчер/)).toBeNull();
  });
});

describe("invitation", () => {
  const writeText = vi.fn<(text: string) => Promise<void>>();
  beforeEach(() => {
    writeText.mockReset().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });

  it("copies the download link and says so", async () => {
    open();
    openTab("Пригласить друзей");
    expect(screen.getByText(/^Ссылка всегда ведёт/)).toHaveTextContent(
      /^Ссылка всегда ведёт на последнюю версию лаунчера Pelmoran для Linux\.$/,
    );
    expect(screen.getByRole("textbox")).toHaveValue("http://127.0.0.1:8787/v1/launcher/download");
    fireEvent.click(screen.getByRole("button", { name: "Копировать" }));
    await waitFor(() => expect(newToasts()).toEqual([["success", "Ссылка скопирована", null]]));
    expect(writeText).toHaveBeenCalledWith("http://127.0.0.1:8787/v1/launcher/download");
  });

  it("says nothing when the clipboard refuses", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    open();
    openTab("Пригласить друзей");
    fireEvent.click(screen.getByRole("button", { name: "Копировать" }));
    await waitFor(() => expect(writeText).toHaveBeenCalled());
    await act(async () => {});
    expect(newToasts()).toEqual([]);
  });
});

describe("the own profile page after a change here", () => {
  const seen = { username: "anna_k", display_name: "Из кэша" } as PublicProfile;
  const toastSaying = (title: string) => waitFor(() => expect(newToasts()).toEqual([["success", title, null]]));

  it.each<[string, () => Promise<unknown>]>([
    [
      "a saved profile",
      () => {
        fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
        return toastSaying("Профиль сохранён");
      },
    ],
    [
      "a new avatar",
      () => {
        const file = new File(["x"], "me.png", { type: "image/png" });
        fireEvent.change(screen.getByTestId("avatar-file"), { target: { files: [file] } });
        return toastSaying("Аватар обновлён");
      },
    ],
    [
      "a background",
      () => {
        fireEvent.click(screen.getByText("Без фона", { selector: ".account-bg-name" }));
        return waitFor(() => expect(api.users.me).toHaveBeenCalled());
      },
    ],
    [
      "a privacy option",
      async () => {
        openTab("Приватность");
        const row = document.querySelector('[data-field="privacy_profile"]') as HTMLElement;
        fireEvent.click(within(row).getByRole("tab", { name: "Друзья" }));
        await toastSaying("Сохранено");
        openTab("Профиль");
      },
    ],
  ])("is read again after %s, though its cached copy is still fresh", async (_change, change) => {
    signIn(sampleUser(), api);
    // Seen a moment ago: with the page's 30 s of freshness it would be shown again unasked.
    const { client } = renderScreen(<AccountScreen />, { staleTime: 30_000 });
    client.setQueryData(queryKeys.profile("anna_k"), seen);

    await change();
    fireEvent.click(screen.getByRole("button", { name: "Как видят другие" }));

    await waitFor(() => expect(screen.getByTestId("profile-name")).toHaveTextContent("С сервера"));
    expect(api.users.profile).toHaveBeenCalledExactlyOnceWith("anna_k");
  });
});
