// Conversations and the thread with one player (the newest page only).
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";

export function conversationsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.conversations(), queryFn: () => api.messages.conversations() });
}

export function messagesQuery(api: ApiClient, userId: string) {
  return queryOptions({ queryKey: queryKeys.messages(userId), queryFn: () => api.messages.history(userId) });
}
