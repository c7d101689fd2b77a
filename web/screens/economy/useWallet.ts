import { useQuery } from "@tanstack/react-query";

import { queryKeys } from "../../core/live";
import { AuthStore } from "../../core/session";

/** The player's wallet; every balance on the page reads this one key. */
export function useWallet() {
  const api = AuthStore((s) => s.api);
  return useQuery({ queryKey: queryKeys.wallet(), queryFn: () => api.wallet.get() });
}
