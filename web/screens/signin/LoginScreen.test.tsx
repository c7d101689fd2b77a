import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

import { ApiError } from "../../core/api";
import { toast } from "../../ui/toast";
import { LoginScreen } from "./LoginScreen";
import { deferred, fakeApi, field, renderWithQueries, resetSession, useFakeSession } from "./testing";

const native = vi.hoisted(() => ({ openExternal: vi.fn(async (_url: string) => {}) }));
vi.mock("../../core/native", async (original) => ({
  ...(await original<typeof import("../../core/native")>()),
  openExternal: native.openExternal,
}));

vi.mock("../../ui/toast", async (original) => ({
  ...(await original<typeof import("../../ui/toast")>()),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), withIcon: vi.fn() }),
}));
const toastError = vi.mocked(toast.error);

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  native.openExternal.mockReset();
  resetSession();
});

async function showLogin(providers: string[] | Error = []) {
  const api = fakeApi();
  if (providers instanceof Error) api.auth.providers.mockRejectedValue(providers);
  else api.auth.providers.mockResolvedValue({ providers });
  const session = useFakeSession(api);
  const { client } = renderWithQueries(<LoginScreen />);
  // The row is looked at once the list has answered or failed.
  await waitFor(() => expect(client.getQueryState(["providers", api.baseUrl])?.status).not.toBe("pending"));
  return session;
}

describe("provider row", () => {
  it.each([
    ["no providers", [] as string[], [], false],
    ["a failed list", new ApiError(500, "", "Ошибка сервера (500)"), [], false],
    ["only discord", ["discord"], ["Discord"], true],
    ["only unknown keys", ["steam", "vk"], [], true],
    ["both, listed in reverse", ["discord", "google"], ["Google", "Discord"], true],
  ])("%s", async (_name, list, buttons, divider) => {
    await showLogin(list);
    const card = screen.getByRole("heading", { name: "Вход в аккаунт" }).closest<HTMLElement>(".login-card")!;
    const names = within(card)
      .getAllByRole("button")
      .map((b) => b.textContent)
      .filter((t) => t === "Google" || t === "Discord");
    expect(names).toEqual(buttons);
    expect(screen.queryByText("или по почте") !== null).toBe(divider);
  });

  it("asks again for the providers of a new API address", async () => {
    const { api } = await showLogin(["google"]);
    const next = fakeApi("http://127.0.0.1:9999");
    next.auth.providers.mockResolvedValue({ providers: ["discord"] });
    act(() => useFakeSession(next));
    expect(await screen.findByRole("button", { name: "Discord" })).toBeTruthy();
    expect(api.auth.providers).toHaveBeenCalledTimes(1);
    expect(next.auth.providers).toHaveBeenCalledTimes(1);
  });

  it("opens the provider's start page in the browser", async () => {
    const session = await showLogin(["google", "discord"]);
    await userEvent.click(screen.getByRole("button", { name: "Discord" }));
    expect(session.oauthStartUrl).toHaveBeenCalledWith("discord");
    expect(native.openExternal).toHaveBeenCalledWith(
      "http://127.0.0.1:8787/v1/auth/oauth/discord/start?code_challenge=x",
    );
  });

  it.each([
    ["the start address", "start"],
    ["the browser", "open"],
  ])("a failure of %s shows a toast", async (_name, where) => {
    const session = await showLogin(["google"]);
    if (where === "start") session.oauthStartUrl.mockRejectedValue(new Error("нет"));
    else native.openExternal.mockRejectedValue("Command plugin:opener|open_url not allowed by ACL");
    await userEvent.click(screen.getByRole("button", { name: "Google" }));
    expect(toastError).toHaveBeenCalledWith(
      "Не удалось открыть вход",
      where === "start" ? "нет" : "Command plugin:opener|open_url not allowed by ACL",
    );
  });
});

describe("modes", () => {
  it("switching keeps the password; the register e-mail starts empty", async () => {
    await showLogin();
    expect(document.activeElement).toBe(field("Почта или имя пользователя"));
    await userEvent.type(field("Почта или имя пользователя"), "anna@example.test");
    await userEvent.type(field("Пароль"), "secret-1");

    await userEvent.click(screen.getByRole("button", { name: "Зарегистрируйтесь" }));
    expect(screen.getByRole("heading", { name: "Создание аккаунта" })).toBeTruthy();
    expect(field("Почта").value).toBe("");
    expect(document.activeElement).toBe(field("Почта"));
    expect(field("Пароль").value).toBe("secret-1");
    expect(field("Пароль").autocomplete).toBe("new-password");
    // The web view checks the length itself (jsdom does not).
    expect(field("Пароль").minLength).toBe(8);
    expect(screen.queryByText("Забыли пароль?")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Войдите" }));
    expect(field("Почта или имя пользователя").value).toBe("anna@example.test");
    expect(field("Пароль").autocomplete).toBe("current-password");
    expect(field("Пароль").minLength).toBe(1);
  });
});

describe("submit", () => {
  it("signs in with the login text and the password; Enter submits", async () => {
    const session = await showLogin();
    await userEvent.type(field("Почта или имя пользователя"), "anna_k");
    await userEvent.type(field("Пароль"), "x{Enter}");
    expect(session.login).toHaveBeenCalledExactlyOnceWith("anna_k", "x");
  });

  it("registers with e-mail, user name and password", async () => {
    const session = await showLogin();
    await userEvent.click(screen.getByRole("button", { name: "Зарегистрируйтесь" }));
    await userEvent.type(field("Почта"), "anna@example.test");
    await userEvent.type(field("Имя пользователя"), "anna_k");
    await userEvent.type(field("Пароль"), "long-enough");
    await userEvent.click(screen.getByRole("button", { name: "Создать аккаунт" }));
    expect(session.register).toHaveBeenCalledExactlyOnceWith("anna@example.test", "anna_k", "long-enough");
  });

  it.each([
    ["an empty login form", "login", { login: "", password: "x" }],
    ["a user name with a dash", "register", { email: "a@b.test", username: "anna-k", password: "long-enough" }],
    ["a two-letter user name", "register", { email: "a@b.test", username: "an", password: "long-enough" }],
    ["an address without @", "register", { email: "anna", username: "anna_k", password: "long-enough" }],
  ])("the form's own checks stop %s", async (_name, mode, values) => {
    const session = await showLogin();
    if (mode === "register") await userEvent.click(screen.getByRole("button", { name: "Зарегистрируйтесь" }));
    const labels: Record<string, string> = {
      login: "Почта или имя пользователя",
      email: "Почта",
      username: "Имя пользователя",
      password: "Пароль",
    };
    for (const [key, value] of Object.entries(values)) if (value) await userEvent.type(field(labels[key]), value);
    await userEvent.click(screen.getByRole("button", { name: mode === "register" ? "Создать аккаунт" : "Войти" }));
    expect(session.login).not.toHaveBeenCalled();
    expect(session.register).not.toHaveBeenCalled();
  });

  it.each([
    ["login", "Не удалось войти"],
    ["register", "Не удалось зарегистрироваться"],
  ])("a failed %s is a toast with the server's message; the form keeps its values", async (mode, title) => {
    const session = await showLogin();
    const pending = deferred();
    session.login.mockReturnValue(pending.promise);
    session.register.mockReturnValue(pending.promise);
    if (mode === "register") {
      await userEvent.click(screen.getByRole("button", { name: "Зарегистрируйтесь" }));
      await userEvent.type(field("Почта"), "anna@example.test");
      await userEvent.type(field("Имя пользователя"), "anna_k");
    } else {
      await userEvent.type(field("Почта или имя пользователя"), "anna_k");
    }
    await userEvent.type(field("Пароль"), "long-enough");
    const submit = screen.getByRole("button", { name: mode === "register" ? "Создать аккаунт" : "Войти" });
    await userEvent.click(submit);

    // Busy: the button is disabled and shows the spinner, so Enter cannot send again.
    expect((submit as HTMLButtonElement).disabled).toBe(true);
    expect(submit.querySelector(".spinner")).not.toBeNull();
    await userEvent.type(field("Пароль"), "{Enter}");
    expect(session.login.mock.calls.length + session.register.mock.calls.length).toBe(1);

    await act(async () => pending.reject(new ApiError(401, "invalid_credentials", "Неверный логин или пароль")));
    expect(toastError).toHaveBeenCalledExactlyOnceWith(title, "Неверный логин или пароль");
    expect((submit as HTMLButtonElement).disabled).toBe(false);
    expect(field("Пароль").value).toBe("long-enough");
  });
});

describe("forgotten password", () => {
  it.each([
    ["a user name", "anna_k", ""],
    ["an e-mail address", "anna@example.test", "anna@example.test"],
  ])("the login text %s gives the dialog's e-mail", async (_name, login, email) => {
    await showLogin();
    if (login) await userEvent.type(field("Почта или имя пользователя"), login);
    await userEvent.click(screen.getByRole("button", { name: "Забыли пароль?" }));
    const dialog = screen.getByRole("dialog", { name: "Восстановление пароля" });
    expect(field("Почта аккаунта", dialog).value).toBe(email);
  });
});
