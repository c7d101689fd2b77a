// The page's one query cache. Single queries override these where they need to.
import { QueryClient, notifyManager } from "@tanstack/react-query";

// Cache changes reach the screens in the same turn: a write's busy state disables its button
// before the next input event, so a quick second click cannot send it again.
notifyManager.setScheduler(queueMicrotask);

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
    // A write goes out at once and fails on its own; it never waits for the browser to say it is
    // online again.
    mutations: { networkMode: "always" },
  },
});
