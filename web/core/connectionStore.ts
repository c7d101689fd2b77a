// Whether the live socket has signed in on its current connection. The live updates write it and
// the settings's update card reads it, neither through the other.
import { createStore } from "./session";

export interface ConnectionState {
  connected: boolean;
}

export const ConnectionStore = createStore<ConnectionState>(() => ({ connected: false }));
