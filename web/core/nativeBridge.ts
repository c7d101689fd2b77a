// The bridge that the desktop shell injects, and the browser preview that answers when there is no
// shell. The typed commands (native.ts) and the shell's own commands (nativePlugins.ts) both call
// through it.
import { nativeMock } from "./nativeMock";

// ---- the shell's script bridge ---------------------------------------------------------------

export interface PelmoranIpc {
  readonly label: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __PELMORAN_IPC__?: PelmoranIpc;
  }
}

// Taken once when the page loads; the shell defines it before any page script runs.
const ipc: PelmoranIpc | undefined = typeof window === "undefined" ? undefined : window.__PELMORAN_IPC__;

// True inside the desktop shell, false in an ordinary browser (the preview).
export const inApp: boolean = ipc !== undefined;

// The attribute that makes an element a drag region of the frameless window: present (or "true")
// drags when the element itself is pressed, "deep" for any press inside, "false" never.
export const dragRegionAttribute = "data-pelmoran-drag-region";

export function invokeNative<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (ipc) return (args === undefined ? ipc.invoke(command) : ipc.invoke(command, args)) as Promise<T>;
  return nativeMock(command, args) as Promise<T>;
}

// Resolves to an unsubscribe function that may be called any number of times.
export function listenNative<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!ipc) return Promise.resolve(() => {});
  const bridge = ipc;
  const id = bridge.listen(event, handler as (payload: unknown) => void);
  let subscribed = true;
  return Promise.resolve(() => {
    if (!subscribed) return;
    subscribed = false;
    bridge.unlisten(event, id);
  });
}
