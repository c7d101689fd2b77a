import { useQuery } from "@tanstack/react-query";

import { walletQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";

/** The player's wallet; every balance on the page reads this one key. */
export function useWallet() {
  const api = AuthStore((s) => s.api);
  return useQuery(walletQuery(api));
}
