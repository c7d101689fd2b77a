import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

// The toast list is page-wide state: every test gets a fresh module.
async function load() {
  vi.resetModules();
  const { toast, toastList } = await import("./toast");
  const { ToastHost } = await import("./ToastHost");
  return { toast, toastList, ToastHost };
}

type ToastFn = Awaited<ReturnType<typeof load>>["toast"];

const ids = (list: readonly { id: number }[]) => list.map((t) => t.id);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toast list", () => {
  it("numbers toasts from 1 and keeps the newest five, dropping the oldest at once", async () => {
    const { toast, toastList } = await load();
    for (let i = 1; i <= 6; i++) toast(`t${i}`);
    expect(ids(toastList())).toEqual([2, 3, 4, 5, 6]);
    expect(toastList().map((t) => t.title)).toEqual(["t2", "t3", "t4", "t5", "t6"]);
    toast("t7");
    expect(ids(toastList())).toEqual([3, 4, 5, 6, 7]);
  });

  it.each([
    ["plain", (t: ToastFn) => t("x"), 5000, "info"],
    ["error", (t: ToastFn) => t.error("x", "b"), 7000, "error"],
    ["success", (t: ToastFn) => t.success("x"), 5000, "success"],
    ["with icon", (t: ToastFn) => t.withIcon("i", "x"), 6000, "info"],
    ["own duration", (t: ToastFn) => t("x", undefined, "success", 1500), 1500, "success"],
  ] as const)("%s toast stays for its time", async (_name, raise, ms, kind) => {
    const { toast, toastList } = await load();
    raise(toast);
    expect(toastList()[0].kind).toBe(kind);
    vi.advanceTimersByTime(ms - 1);
    expect(toastList()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toastList()).toHaveLength(0);
  });

  it("counts each toast from its own start and never brings back one that dropped out", async () => {
    const { toast, toastList } = await load();
    toast("first");
    vi.advanceTimersByTime(1000);
    toast.error("second");
    vi.advanceTimersByTime(4000);
    expect(toastList().map((t) => t.title)).toEqual(["second"]);
    vi.advanceTimersByTime(3000);
    expect(toastList()).toEqual([]);

    for (let i = 0; i < 6; i++) toast.error(`e${i}`);
    expect(ids(toastList())[0]).toBe(4);
    vi.advanceTimersByTime(7000);
    expect(toastList()).toEqual([]);
  });
});

describe("ToastHost", () => {
  it("shows toasts raised before it mounted and follows the list afterwards", async () => {
    const { toast, ToastHost } = await load();
    toast.success("Игра установлена", "Dune");
    toast.error("Не удалось");
    vi.advanceTimersByTime(2000);

    render(<ToastHost />);
    const host = document.querySelector(".toast-host")!;
    expect(host.getAttribute("aria-live")).toBe("polite");
    expect([...host.querySelectorAll(".toast")].map((el) => el.className)).toEqual(["toast success", "toast error"]);
    expect(screen.getByText("Dune").className).toBe("toast-body");
    expect(host.querySelectorAll(".toast-body")).toHaveLength(1);

    act(() => toast.withIcon(<img alt="ava" />, "Новый друг"));
    expect(screen.getByAltText("ava").closest(".toast-icon")).not.toBeNull();

    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByText("Игра установлена")).toBeNull();
    expect(screen.getByText("Не удалось")).toBeTruthy();
  });
});
