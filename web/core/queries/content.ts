// News, events and streams.
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";

const streamsRefreshMs = 120_000;

export function newsHomeQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.newsHome(), queryFn: () => api.content.news({ limit: 3 }) });
}

export function newsAllQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.newsAll(), queryFn: () => api.content.news({ limit: 50 }) });
}

export function newsGameQuery(api: ApiClient, slug: string) {
  return queryOptions({
    queryKey: queryKeys.newsGame(slug),
    queryFn: () => api.content.news({ game: slug, limit: 4 }),
  });
}

export function newsItemQuery(api: ApiClient, slug: string) {
  return queryOptions({ queryKey: queryKeys.newsItem(slug), queryFn: () => api.content.newsItem(slug) });
}

export function eventsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.events(), queryFn: () => api.content.events() });
}

export function eventsAllQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.eventsAll(), queryFn: () => api.content.events({ include_past: false }) });
}

// Live streams come and go: the list is asked again while it is shown.
export function streamsQuery(api: ApiClient) {
  return queryOptions({
    queryKey: queryKeys.streams(),
    queryFn: () => api.content.streams(),
    refetchInterval: streamsRefreshMs,
  });
}
