// A fault thrown while drawing a screen: the screen's place shows the failure with its ways back,
// the column around it stays, and another path draws again.
import "@testing-library/jest-dom/vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router";

import { drawFailedTitle } from "../../ui";
import { PageContainer } from "./Shell";

let broken = true;

function Faulty({ value }: { value: unknown }): string {
  if (broken) return (value as { name: { first: string } }).name.first;
  return "Починено";
}

let go: (path: string) => void = () => {};
function Navigator() {
  go = useNavigate();
  return null;
}

function draw(path: string) {
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <Navigator />
        <PageContainer>
          <Routes>
            <Route path="/" element={<p>Главная</p>} />
            <Route path="/broken" element={<Faulty value={{}} />} />
            <Route path="/other" element={<p>Другой экран</p>} />
          </Routes>
        </PageContainer>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  broken = true;
  // React reports every caught fault on the console; that is expected here.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a screen that throws while drawing", () => {
  it.each<[string, string, string]>([
    ["«На главную»", "На главную", "Главная"],
    ["«Повторить» once the fault is gone", "Повторить", "Починено"],
  ])("shows the failure in the column and leaves it by %s", async (_case, button, shown) => {
    draw("/broken");
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(drawFailedTitle);
    expect(screen.getByRole("main")).toContainElement(alert);
    broken = false;
    await userEvent.click(screen.getByRole("button", { name: button }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("draws the next path the player opens", async () => {
    draw("/broken");
    await screen.findByRole("alert");
    act(() => go("/other"));
    expect(await screen.findByText("Другой экран")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
