// Conversations and the thread with one player (the newest page only).
import { queryOptions } from "@tanstack/react-query";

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

// The thread with a message appended, the oldest dropped beyond the bound; the same list when the
// message is in it already (the live update and the send's answer both bring it).
export function withMessage(thread: Message[], message: Message): Message[] {
  if (thread.some((entry) => entry.id === message.id)) return thread;
  const kept = Math.max(threadKept, thread.length);
  const next = [...thread, message];
  return next.length > kept ? next.slice(next.length - kept) : next;
}
