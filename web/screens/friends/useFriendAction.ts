// A friend action: once it succeeded both friend lists are marked stale, so every screen showing
// them refetches; a failure leaves them as they were. Friend buttons have no busy state, so a
// press while an earlier one is still on its way sends again.
import { useQueryClient } from "@tanstack/react-query";

import type { ApiClient } from "../../core/api";
import { invalidateFriendQueries, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";

interface Reports<T, V> {
  onSuccess?: (answer: T, value: V) => void;
  onError?: (error: unknown) => void;
}

export function useFriendAction<T, V>(
  call: (friends: ApiClient["friends"], value: V) => Promise<T>,
  reports: Reports<T, V> = {},
) {
  const client = useQueryClient();
  return useAction((value: V) => call(AuthStore.getState().api.friends, value), {
    overlap: true,
    onSuccess: (answer, value) => {
      reports.onSuccess?.(answer, value);
      void invalidateFriendQueries(client);
    },
    onError: (error) => reports.onError?.(error),
  });
}
