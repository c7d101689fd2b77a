import type { ReactNode } from "react";

export type ToastKind = "info" | "success" | "error";

export interface ToastRecord {
  id: number;
  kind: ToastKind;
  title: ReactNode;
  body?: ReactNode;
  icon?: ReactNode;
}

type Listener = (list: readonly ToastRecord[]) => void;

const MAX_TOASTS = 5;

// The list lives for the life of the page, outside any screen: toasts raised before the host
// mounts are waiting for it.
let nextId = 1;
let list: readonly ToastRecord[] = [];
const listeners = new Set<Listener>();

function publish(next: readonly ToastRecord[]) {
  list = next;
  for (const listener of listeners) listener(list);
}

function show(title: ReactNode, body?: ReactNode, kind: ToastKind = "info", duration = 5000, icon?: ReactNode): void {
  const record: ToastRecord = { id: nextId++, kind, title, body, icon };
  publish([...list.slice(-(MAX_TOASTS - 1)), record]);
  setTimeout(() => {
    if (list.some((t) => t.id === record.id)) publish(list.filter((t) => t.id !== record.id));
  }, duration);
}

export const toast = Object.assign(show, {
  error: (title: ReactNode, body?: ReactNode) => show(title, body, "error", 7000),
  success: (title: ReactNode, body?: ReactNode) => show(title, body, "success", 5000),
  withIcon: (icon: ReactNode, title: ReactNode, body?: ReactNode) => show(title, body, "info", 6000, icon),
});

// Empties the list at once; the timers of the dropped toasts then find nothing to remove.
export function clearToasts(): void {
  if (list.length > 0) publish([]);
}

export function toastList(): readonly ToastRecord[] {
  return list;
}

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
