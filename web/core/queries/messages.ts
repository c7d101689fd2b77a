// Conversations and the thread with one player (the newest page only).
import { queryOptions, type QueryClient } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import type { Message } from "../api/records";
import { queryKeys } from "./queryKeys";

export function conversationsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.conversations(), queryFn: () => api.messages.conversations() });
}

export function messagesQuery(api: ApiClient, userId: string) {
  return queryOptions({ queryKey: queryKeys.messages(userId), queryFn: () => api.messages.history(userId) });
}

// The most messages a cached thread keeps once new ones are appended (a longer page from the server
// keeps its length). A thread that stays open, or that gets a message more often than its data goes
// stale, is never fetched again: without a bound, a day of chatting would be a day of bubbles.
export const threadKept = 200;

// Appends a message to the cached thread with another player, once (the live update and the send's
// answer both bring it), the oldest dropped beyond the bound; a thread not loaded stays unloaded.
export function appendToThread(client: QueryClient, otherId: string, message: Message): void {
  const key = queryKeys.messages(otherId);
  const thread = client.getQueryData<Message[]>(key);
  if (!Array.isArray(thread) || thread.some((entry) => entry.id === message.id)) return;
  const kept = Math.max(threadKept, thread.length);
  const next = [...thread, message];
  client.setQueryData<Message[]>(key, next.length > kept ? next.slice(next.length - kept) : next);
}
