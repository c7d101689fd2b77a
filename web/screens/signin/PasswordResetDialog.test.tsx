import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

import { ApiError } from "../../core/api";
import { toast } from "../../ui/toast";
import { PasswordResetDialog } from "./PasswordResetDialog";
import { deferred, field, renderWithQueries, resetSession, useFakeSession } from "./testing";

vi.mock("../../ui/toast", async (original) => ({
  ...(await original<typeof import("../../ui/toast")>()),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), withIcon: vi.fn() }),
}));
const toasts = { info: vi.mocked(toast), error: vi.mocked(toast.error), success: vi.mocked(toast.success) };

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  resetSession();
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

function open(initialEmail = "") {
  const session = useFakeSession();
  const onClose = vi.fn();
  renderWithQueries(<PasswordResetDialog initialEmail={initialEmail} onClose={onClose} />);
  return { ...session, onClose };
}

async function toCodeStep(email = "anna@example.test") {
  const s = open(email);
  await userEvent.click(button("Получить код"));
  await screen.findByText(`Мы отправили 6-значный код на ${email}. Он действует 30 минут.`);
  return s;
}

describe("e-mail step", () => {
  it("the button waits for an @; Enter sends whatever was typed", async () => {
    const { api } = open();
    expect(document.activeElement).toBe(field("Почта аккаунта"));
    await userEvent.type(field("Почта аккаунта"), "anna_k");
    expect(button("Получить код").disabled).toBe(true);

    api.auth.forgot.mockRejectedValue(new ApiError(422, "validation", "Некорректная почта"));
    await userEvent.type(field("Почта аккаунта"), "{Enter}");
    expect(api.auth.forgot).toHaveBeenCalledExactlyOnceWith("anna_k");
    expect(toasts.error).toHaveBeenCalledWith("Не удалось отправить код", "Некорректная почта");
    expect(field("Почта аккаунта").value).toBe("anna_k");
  });

  it("a sent code moves to the code step with an information toast", async () => {
    const { api } = await toCodeStep();
    expect(api.auth.forgot).toHaveBeenCalledWith("anna@example.test");
    expect(toasts.info).toHaveBeenCalledExactlyOnceWith(
      "Код отправлен",
      "Если аккаунт с такой почтой есть, письмо придёт в течение минуты",
    );
    expect(document.activeElement).toBe(field("Код из письма"));
    expect(screen.queryByText("Почта аккаунта")).toBeNull();
  });

  it("shows the spinner while a send runs", async () => {
    const { api } = open("anna@example.test");
    const pending = deferred();
    api.auth.forgot.mockReturnValue(pending.promise);
    await userEvent.click(button("Получить код"));
    expect(button("Получить код").disabled).toBe(true);
    expect(button("Получить код").querySelector(".spinner")).not.toBeNull();
    // Enter does not wait for a running send.
    await userEvent.type(field("Почта аккаунта"), "{Enter}");
    expect(api.auth.forgot).toHaveBeenCalledTimes(2);
    await act(async () => pending.resolve());
  });

  it.each([
    ["the cross", () => userEvent.click(button("Закрыть"))],
    ["Escape", () => userEvent.keyboard("{Escape}")],
  ])("%s closes it", async (_name, close) => {
    const { onClose } = open();
    await close();
    expect(onClose).toHaveBeenCalled();
  });
});

describe("code step", () => {
  it.each([
    ["12 34-56", "123456"],
    ["1234567", "123456"],
    ["ab1c2", "12"],
  ])("typing %j leaves %j", async (typed, kept) => {
    await toCodeStep();
    await userEvent.type(field("Код из письма"), typed);
    expect(field("Код из письма").value).toBe(kept);
  });

  it("keeps only the digits of a pasted code", async () => {
    await toCodeStep();
    await userEvent.click(field("Код из письма"));
    await userEvent.paste("12 34 56");
    expect(field("Код из письма").value).toBe("123456");
  });

  it.each([
    ["12345", "long-enough", true],
    ["123456", "short77", true],
    ["123456", "12345678", false],
  ])("code %j with password %j: button disabled %s", async (code, password, disabled) => {
    await toCodeStep();
    await userEvent.type(field("Код из письма"), code);
    await userEvent.type(field("Новый пароль"), password);
    expect(button("Сменить пароль").disabled).toBe(disabled);
  });

  it("sends again with the same e-mail and keeps what was typed", async () => {
    const { api } = await toCodeStep();
    await userEvent.type(field("Код из письма"), "123456");
    await userEvent.type(field("Новый пароль"), "long-enough");
    await userEvent.click(button("Отправить ещё раз"));
    expect(api.auth.forgot.mock.calls).toEqual([["anna@example.test"], ["anna@example.test"]]);
    expect(field("Код из письма").value).toBe("123456");
    expect(field("Новый пароль").value).toBe("long-enough");
  });

  it("changes the password, signs in with the e-mail and closes", async () => {
    const { api, login, onClose } = await toCodeStep();
    await userEvent.type(field("Код из письма"), "123456");
    await userEvent.type(field("Новый пароль"), "long-enough");
    await userEvent.click(button("Сменить пароль"));
    expect(api.auth.reset).toHaveBeenCalledWith("anna@example.test", "123456", "long-enough");
    expect(login).toHaveBeenCalledWith("anna@example.test", "long-enough");
    expect(toasts.success).toHaveBeenCalledWith("Пароль изменён", "Другие устройства вышли из аккаунта");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the reset", "reset"],
    ["the sign-in after it", "login"],
  ])("a failure of %s keeps the dialog as it is", async (_name, which) => {
    const s = await toCodeStep();
    const failure = new ApiError(400, "invalid_code", "Неверный или просроченный код");
    if (which === "reset") s.api.auth.reset.mockRejectedValue(failure);
    else s.login.mockRejectedValue(failure);
    await userEvent.type(field("Код из письма"), "123456");
    await userEvent.type(field("Новый пароль"), "long-enough");
    await userEvent.click(button("Сменить пароль"));
    expect(toasts.error).toHaveBeenCalledWith("Не удалось сменить пароль", "Неверный или просроченный код");
    expect(s.onClose).not.toHaveBeenCalled();
    expect(field("Код из письма").value).toBe("123456");
    expect(button("Сменить пароль").disabled).toBe(false);
  });
});
