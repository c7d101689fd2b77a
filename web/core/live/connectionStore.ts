// Whether the live socket has signed in on its current connection.
import { createStore } from "../session";

export interface ConnectionState {
  connected: boolean;
}

export const ConnectionStore = createStore<ConnectionState>(() => ({ connected: false }));
