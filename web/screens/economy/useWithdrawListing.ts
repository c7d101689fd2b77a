// Taking an own listing off the market, the same from the item page, the player's lots and the
// inventory: the copy returns to the inventory, so that key is refreshed as after putting one on
// sale, and a refusal is told with the platform's reason. `success` is the toast of the screen.
// No busy guard: another row may be withdrawn meanwhile.
import { useQueryClient } from "@tanstack/react-query";

import { errorText } from "../../core/errors";
import { queryKeys, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { toast } from "../../ui";

export function useWithdrawListing(success: string) {
  const queryClient = useQueryClient();
  return useAction((listingId: string) => AuthStore.getState().api.market.cancel(listingId), {
    overlap: true,
    onSuccess: () => {
      toast(success);
      void queryClient.invalidateQueries({ queryKey: queryKeys.inventory() });
    },
    onError: (error) => toast.error("Не удалось", errorText(error)),
  });
}
