// Test helpers of the sign-in screens: the real session store with a fake API client in it.
import type { ReactElement } from "react";
import { QueryClient, QueryClientProvider, notifyManager } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { vi } from "vitest";

import type { ApiClient, User } from "../../core/api";
import { AuthStore } from "../../core/session";

export function fakeApi(baseUrl = "http://127.0.0.1:8787") {
  return {
    baseUrl,
    auth: {
      providers: vi.fn(async () => ({ providers: [] as string[] })),
      forgot: vi.fn(async (_email: string): Promise<void> => {}),
      reset: vi.fn(async (_email: string, _code: string, _password: string): Promise<void> => {}),
      verifyEmail: vi.fn(async (_code: string): Promise<void> => {}),
      resendVerification: vi.fn(async (): Promise<void> => {}),
    },
    users: { me: vi.fn<() => Promise<User>>() },
  };
}

export type FakeApi = ReturnType<typeof fakeApi>;

// The same player as the account screen's tests.
export { sampleUser } from "../account/testing";

// Puts the fake client and spies for the session actions into the page's one store.
export function useFakeSession(api: FakeApi = fakeApi()) {
  const actions = {
    login: vi.fn(async (_login: string, _password: string) => {}),
    register: vi.fn(async (_email: string, _username: string, _password: string) => {}),
    oauthStartUrl: vi.fn(async (provider: string) => `${api.baseUrl}/v1/auth/oauth/${provider}/start?code_challenge=x`),
  };
  AuthStore.setState({ api: api as unknown as ApiClient, ...actions });
  return { api, ...actions };
}

export function resetSession() {
  AuthStore.setState(AuthStore.getInitialState(), true);
}

// Cache answers reach the components at once instead of on a later tick.
notifyManager.setScheduler((callback) => callback());

export function renderWithQueries(ui: ReactElement) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return { client, ...render(<QueryClientProvider client={client}>{ui}</QueryClientProvider>) };
}

// A promise the test settles by hand, to look at a busy state.
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// The control of the kit field whose label text is exactly `label` (the hint is part of the label).
export function field(label: string, container: HTMLElement = document.body): HTMLInputElement {
  const caption = [...container.querySelectorAll(".field-label")].find((el) => el.textContent === label);
  const input = caption?.closest("label")?.querySelector("input");
  if (!input) throw new Error(`no field "${label}"; page: ${screen.queryByRole("form")?.textContent ?? ""}`);
  return input;
}
