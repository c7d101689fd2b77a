// The shell's updater and process plugins as the self-update calls them.
//
// `check` answers null when nothing is offered, else an object that names the offered update by a
// resource id (`rid`) that `download` and `install` take back. While a download runs the shell
// emits "updater-download" events that carry the same `rid`: "Started" with the total size (may be
// missing), then "Progress" a few times a second with the bytes received since the one before
// (their sum is the whole), then "Finished".
import { invokeNative, listenNative } from "../nativeBridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export interface UpdateHandle {
  readonly version: string;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
}

export interface UpdaterPlugin {
  check(options: { timeout: number }): Promise<UpdateHandle | null>;
  restart(): Promise<void>;
}

export const downloadEventName = "updater-download";

interface DownloadEventPayload {
  rid: number;
  event: string;
  data?: unknown;
}

// The plugin module is loaded on first use; a failed load fails the call like any plugin error.
const plugins = () => import("../nativePlugins");

function isOffer(value: unknown): value is { rid: number; version: string } {
  if (typeof value !== "object" || value === null) return false;
  const offer = value as Record<string, unknown>;
  return typeof offer.rid === "number" && typeof offer.version === "string";
}

function toDownloadEvent(payload: DownloadEventPayload): DownloadEvent | null {
  const data = (typeof payload.data === "object" && payload.data !== null ? payload.data : {}) as Record<
    string,
    unknown
  >;
  switch (payload.event) {
    case "Started": {
      const length = data.contentLength;
      return { event: "Started", data: { contentLength: typeof length === "number" ? length : null } };
    }
    case "Progress": {
      const chunk = data.chunkLength;
      return { event: "Progress", data: { chunkLength: typeof chunk === "number" ? chunk : 0 } };
    }
    case "Finished":
      return { event: "Finished" };
    default:
      return null;
  }
}

function nativeHandle(rid: number, version: string): UpdateHandle {
  return {
    version,
    async download(onEvent) {
      const unlisten = await listenNative<DownloadEventPayload>(downloadEventName, (payload) => {
        if (typeof payload !== "object" || payload === null || payload.rid !== rid) return;
        const event = toDownloadEvent(payload);
        if (event) onEvent(event);
      });
      try {
        await invokeNative<null>("plugin:updater|download", { rid });
      } finally {
        unlisten();
      }
    },
    async install() {
      await invokeNative<null>("plugin:updater|install", { rid });
    },
  };
}

export const nativeUpdater: UpdaterPlugin = {
  async check(options) {
    const answer = await (await plugins()).checkForUpdate(options);
    if (answer === null || answer === undefined) return null;
    if (!isOffer(answer)) throw new Error("the updater's answer names no update");
    return nativeHandle(answer.rid, answer.version);
  },
  async restart() {
    await (await plugins()).restartApp();
  },
};
