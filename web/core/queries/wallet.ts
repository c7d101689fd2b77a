// The wallet and its history; the key prefix "wallet" covers both.
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";

export function walletQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.wallet(), queryFn: () => api.wallet.get() });
}

export function walletHistoryQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.walletHistory(), queryFn: () => api.wallet.history() });
}
