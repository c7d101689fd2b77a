export { LiveSocket, liveSocketUrl, reconnectDelay } from "./LiveSocket";
export type { LiveListener, LiveMessage } from "./LiveSocket";
export { isWindowFocused, useLiveUpdates } from "./useLiveUpdates";
