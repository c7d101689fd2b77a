// What the page asks of the native side and of the platform before and around sign-in.
import { queryOptions } from "@tanstack/react-query";

import type { ApiClient } from "../api/ApiClient";
import { queryKeys } from "./queryKeys";
import { nativeCommands } from "../native";

const limitsFreshMs = 10 * 60_000;

export function appInfoQuery() {
  return queryOptions({ queryKey: queryKeys.appInfo(), queryFn: () => nativeCommands.appInfo() });
}

// Keyed by the address, so a changed API address asks again.
export function providersQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.providers(api.baseUrl), queryFn: () => api.auth.providers() });
}

export function limitsQuery(api: ApiClient) {
  return queryOptions({ queryKey: queryKeys.limits(), queryFn: () => api.limits(), staleTime: limitsFreshMs });
}
