// The settings card over the page's updater: its state lines follow the updater's stores, its
// faint line the live connection.
import "@testing-library/jest-dom/vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ConnectionStore } from "../../core/connectionStore";
import { launcherUpdater } from "../../core/update";
import { LauncherUpdatePanel } from "./LauncherUpdatePanel";

vi.mock("../../core/update", async () => {
  const { setup } = await import("../../core/update/testing");
  return { launcherUpdater: setup({ canInstall: () => false }).launcher };
});
vi.mock("../../ui/toast", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() }) }));

afterEach(() => {
  cleanup();
  ConnectionStore.setState({ connected: false });
});

describe("LauncherUpdatePanel", () => {
  it("follows the live connection and shows the updater's failure", () => {
    act(() =>
      launcherUpdater.updateCheck.setState({
        checking: false,
        lastCheck: Date.now(),
        lastResult: "error",
        error: "проверка: the launcher updater is not available yet",
      }),
    );
    render(<LauncherUpdatePanel version="0.3.2" />);
    expect(screen.getByText("Pelmoran Launcher 0.3.2")).toBeInTheDocument();
    expect(screen.getByText(/нет связи с сервером, переподключаемся…$/)).toBeInTheDocument();
    act(() => ConnectionStore.setState({ connected: true }));
    expect(screen.getByText(/мгновенные уведомления о выпуске включены$/)).toBeInTheDocument();
    expect(
      screen.getByText("Ошибка: проверка: the launcher updater is not available yet. Повтор через минуту"),
    ).toHaveClass("text-red");
  });
});
