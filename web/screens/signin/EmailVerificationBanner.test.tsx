import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

import { ApiError } from "../../core/api";
import { AuthStore } from "../../core/session";
import { toast } from "../../ui/toast";
import { EmailVerificationBanner } from "./EmailVerificationBanner";
import { deferred, renderWithQueries, resetSession, sampleUser, useFakeSession } from "./testing";

vi.mock("../../ui/toast", async (original) => ({
  ...(await original<typeof import("../../ui/toast")>()),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), withIcon: vi.fn() }),
}));

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  resetSession();
});

const codeInput = () => screen.getByPlaceholderText("000000") as HTMLInputElement;
const confirmButton = () => screen.getByRole("button", { name: "Подтвердить" }) as HTMLButtonElement;

function showFor(user = sampleUser({ email_verified: false })) {
  const session = useFakeSession();
  AuthStore.setState({ user });
  renderWithQueries(<EmailVerificationBanner />);
  return session;
}

describe("EmailVerificationBanner", () => {
  it.each([
    ["no player", null],
    ["a verified player", sampleUser({ email_verified: true })],
  ])("draws nothing for %s", (_name, user) => {
    useFakeSession();
    AuthStore.setState({ user });
    const { container } = renderWithQueries(<EmailVerificationBanner />);
    expect(container.innerHTML).toBe("");
  });

  it("names the address and takes only six digits", async () => {
    showFor();
    expect(screen.getByText("Подтвердите почту anna@example.test — введите код из письма")).toBeTruthy();
    await userEvent.click(codeInput());
    await userEvent.paste("12-34 56");
    expect(codeInput().value).toBe("123456");
    await userEvent.type(codeInput(), "7");
    expect(codeInput().value).toBe("123456");
  });

  it("Enter with five digits does nothing; with six it confirms and the banner goes", async () => {
    const { api } = showFor();
    api.users.me.mockResolvedValue(sampleUser({ email_verified: true }));
    await userEvent.type(codeInput(), "12345{Enter}");
    expect(confirmButton().disabled).toBe(true);
    expect(api.auth.verifyEmail).not.toHaveBeenCalled();

    await userEvent.type(codeInput(), "6{Enter}");
    expect(api.auth.verifyEmail).toHaveBeenCalledExactlyOnceWith("123456");
    expect(api.users.me).toHaveBeenCalledTimes(1);
    expect(AuthStore.getState().user?.email_verified).toBe(true);
    expect(toast.success).toHaveBeenCalledWith("Почта подтверждена", "Теперь можно запускать игры");
    expect(screen.queryByPlaceholderText("000000")).toBeNull();
  });

  it("shows the spinner while confirming and takes no second Enter", async () => {
    const { api } = showFor();
    const pending = deferred();
    api.auth.verifyEmail.mockReturnValue(pending.promise);
    api.users.me.mockResolvedValue(sampleUser({ email_verified: true }));
    await userEvent.type(codeInput(), "123456");
    await userEvent.click(confirmButton());
    expect(confirmButton().disabled).toBe(true);
    expect(confirmButton().querySelector(".spinner")).not.toBeNull();
    // Enter while the code is being checked sends nothing more.
    await userEvent.type(codeInput(), "{Enter}");
    expect(api.auth.verifyEmail).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve());
    expect(screen.queryByRole("button", { name: "Подтвердить" })).toBeNull();
  });

  it.each([
    ["the code check", "verify"],
    ["reading the player again", "me"],
  ])("a failure of %s is a toast and the code stays", async (_name, which) => {
    const { api } = showFor();
    const failure = new ApiError(400, "invalid_code", "Неверный код");
    if (which === "verify") api.auth.verifyEmail.mockRejectedValue(failure);
    else api.users.me.mockRejectedValue(failure);
    await userEvent.type(codeInput(), "123456");
    await userEvent.click(confirmButton());
    expect(toast.error).toHaveBeenCalledExactlyOnceWith("Код не подошёл", "Неверный код");
    expect(codeInput().value).toBe("123456");
    expect(confirmButton().disabled).toBe(false);
    expect(AuthStore.getState().user?.email_verified).toBe(false);
  });

  it.each([
    ["success", null],
    ["failure", new ApiError(429, "rate_limited", "Слишком много запросов")],
  ])("sending again: %s", async (_name, failure) => {
    const { api } = showFor();
    if (failure) api.auth.resendVerification.mockRejectedValue(failure);
    await userEvent.click(screen.getByRole("button", { name: "Отправить снова" }));
    expect(api.auth.resendVerification).toHaveBeenCalledTimes(1);
    if (failure) expect(toast.error).toHaveBeenCalledWith("Ошибка", "Слишком много запросов");
    else expect(toast).toHaveBeenCalledWith("Новый код отправлен");
  });
});
