// A new password is chosen in two places, the account's password card and the password reset;
// both must refuse one below the platform's minimum alike.
import "@testing-library/jest-dom/vitest";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

import { PasswordResetDialog } from "../signin";
import { field, renderWithQueries, resetSession, useFakeSession } from "../signin/testing";
import { AccountSecurityTab } from "./index";
import { renderScreen, sampleUser, signIn } from "./testing";

afterEach(() => {
  cleanup();
  resetSession();
});

// Each place opened as far as its new-password field, with everything else its button waits for;
// the answer is the name of that button.
const places: [string, () => Promise<string>][] = [
  [
    "the account's password card",
    async () => {
      signIn(sampleUser({ has_password: false }));
      renderScreen(<AccountSecurityTab />);
      return "Сохранить пароль";
    },
  ],
  [
    "the password reset's code step",
    async () => {
      useFakeSession();
      renderWithQueries(<PasswordResetDialog initialEmail="anna@example.test" onClose={() => {}} />);
      await userEvent.click(screen.getByRole("button", { name: "Получить код" }));
      await userEvent.type(await screen.findByLabelText("Код из письма"), "123456");
      return "Сменить пароль";
    },
  ],
];

describe("a new password below the minimum", () => {
  it.each(places)("is refused by %s: by the field's own check and by the button", async (_, open) => {
    const action = await open();
    const input = field("Новый пароль");
    expect(input).toHaveAttribute("type", "password");
    expect(input).toHaveAttribute("autocomplete", "new-password");
    // The web view's constraint check: a form holding the field is not sent with fewer characters.
    expect(input.minLength).toBe(8);
    expect(screen.getByText("Минимум 8 символов")).toBeInTheDocument();

    await userEvent.type(input, "1234567");
    expect(screen.getByRole("button", { name: action })).toBeDisabled();
    await userEvent.type(input, "8");
    expect(screen.getByRole("button", { name: action })).toBeEnabled();
  });
});
