// The bridge that the desktop shell injects, and what answers when there is no shell: the browser
// preview in the preview's build and the tests, a refusal in the launcher's own build. The typed
// commands (native.ts) and the shell's own commands (nativePlugins.ts) both call through it.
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

// What a page of the launcher's build that finds no bridge answers: it keeps no settings and no
// secrets of its own (the preview's stand-in keeps them in the clear), it says what is wrong.
export const missingBridgeText = "Нет связи с лаунчером: страница открыта не в окне Pelmoran";

let missingReported = false;

export function refuseWithoutBridge(command: string): Promise<never> {
  if (!missingReported) {
    missingReported = true;
    console.error(`the launcher's script bridge is missing; ${command} and every later command are refused`);
  }
  return Promise.reject({ kind: "other", message: missingBridgeText });
}

// Chosen when the page is built: the launcher's own build leaves the preview out altogether.
const withoutBridge: (command: string, args?: Record<string, unknown>) => Promise<unknown> = __PELMORAN_PREVIEW__
  ? nativeMock
  : refuseWithoutBridge;

export function invokeNative<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (ipc) return (args === undefined ? ipc.invoke(command) : ipc.invoke(command, args)) as Promise<T>;
  return withoutBridge(command, args) as Promise<T>;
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
