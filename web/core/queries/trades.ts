// Trade offers, both ways.
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";

export function tradesQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.trades(), queryFn: () => api.trades.list() });
}
