// The market's writes. None of them refreshes a key: the platform's invalidation messages and the
// staleness rule bring the rows, counts and balance up to date.
import { useMutation } from "@tanstack/react-query";

import type { Listing } from "../../core/api";
import { errorText } from "../../core/errors";
import { AuthStore } from "../../core/session";
import { toast } from "../../ui";

const api = () => AuthStore.getState().api;

/** Buys one listing at the price the player saw; `name` is the item's, for the toast. */
export function useBuyListing(name: string) {
  return useMutation({
    mutationFn: (listing: Listing) => api().market.buy(listing.id, listing.price),
    onSuccess: () => toast.success("Куплено", `${name} теперь в инвентаре`),
    onError: (error) => toast.error("Не удалось купить", errorText(error)),
  });
}

/** Takes an own listing off the market; `reportFailure` is false where only the success is told. */
export function useWithdrawListing(success: string, reportFailure: boolean) {
  return useMutation({
    mutationFn: (listingId: string) => api().market.cancel(listingId),
    onSuccess: () => toast(success),
    onError: (error) => {
      if (reportFailure) toast.error("Не удалось", errorText(error));
    },
  });
}

/** Cancels an own buy order; only the success is told, the order stays listed until the data changes. */
export function useCancelOrder() {
  return useMutation({
    mutationFn: (orderId: string) => api().market.cancelOrder(orderId),
    onSuccess: () => toast("Заявка отменена, деньги вернулись"),
  });
}
