// The catalogue, one game and the player's library.
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";

export function gamesQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.games(), queryFn: () => api.games.list() });
}

export function gameQuery(api: ApiClient, slug: string) {
  return queryOptions({ queryKey: queryKeys.game(slug), queryFn: () => api.games.get(slug) });
}

export function libraryQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.library(), queryFn: () => api.games.library() });
}
