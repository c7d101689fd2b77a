// The market's purchases and buy orders. Neither refreshes a key: the platform's invalidation
// messages and the staleness rule bring the rows, counts and balance up to date.
import type { Listing } from "../../core/api";
import { errorText } from "../../core/errors";
import { useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { toast } from "../../ui";

const api = () => AuthStore.getState().api;

/** Buys one listing at the price the player saw; `name` is the item's, for the toast. Each row
 *  buys on its own, so purchases may overlap; `value` is the latest one. */
export function useBuyListing(name: string) {
  return useAction((listing: Listing) => api().market.buy(listing.id, listing.price), {
    overlap: true,
    onSuccess: () => toast.success("Куплено", `${name} теперь в инвентаре`),
    onError: (error) => toast.error("Не удалось купить", errorText(error)),
  });
}

/** Cancels an own buy order; only the success is told, the order stays listed until the data changes. */
export function useCancelOrder() {
  return useAction((orderId: string) => api().market.cancelOrder(orderId), {
    overlap: true,
    onSuccess: () => toast("Заявка отменена, деньги вернулись"),
  });
}
