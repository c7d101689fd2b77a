// The page's one query cache. Single queries override these where they need to.
import { QueryClient } from "@tanstack/react-query";

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 30_000,
      // One retry, after the cache's own delay rule: min(1000 × 2^n, 30000) ms, so 1000 ms.
      retry: 1,
      refetchOnWindowFocus: false,
      refetchOnMount: true,
      refetchOnReconnect: true,
      gcTime: 5 * 60_000,
    },
  },
});
