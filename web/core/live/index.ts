export { ConnectionStore } from "./connectionStore";
export type { ConnectionState } from "./connectionStore";
export { LiveSocket, liveSocketUrl, reconnectDelay } from "./LiveSocket";
export type { LiveListener, LiveMessage } from "./LiveSocket";
export { isWindowFocused, useLiveUpdates } from "./useLiveUpdates";
