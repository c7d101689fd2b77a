// The signed-in player's account lists and other players' profiles.
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";

export function sessionsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.sessions(), queryFn: () => api.users.sessions() });
}

export function myAppsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.myApps(), queryFn: () => api.users.apps() });
}

// Searched exactly as typed: "ab " is a search of its own, cached apart from "ab".
export function userSearchQuery(api: ApiClient, text: string) {
  return queryOptions({ queryKey: queryKeys.userSearch(text), queryFn: () => api.users.search(text) });
}

// Names that differ only in letter case share one entry; the request keeps the name as typed.
export function profileQuery(api: ApiClient, username: string) {
  return queryOptions({
    queryKey: queryKeys.profile(username),
    queryFn: () => api.users.profile(username),
    // An unknown name is an answer, not a hiccup.
    retry: false,
  });
}

export function profileCommentsQuery(api: ApiClient, username: string) {
  return queryOptions({ queryKey: queryKeys.profileComments(username), queryFn: () => api.users.comments(username) });
}
