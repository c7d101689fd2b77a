import { QueryClientProvider } from "@tanstack/react-query";
import { HashRouter } from "react-router";

import { queryClient } from "../../core/queryClient";
import { AppRoot } from "./AppRoot";

/** The main window's page, from the outside in: the query cache, the hash router, the root. */
export function Root() {
  return (
    <QueryClientProvider client={queryClient}>
      <HashRouter>
        <AppRoot />
      </HashRouter>
    </QueryClientProvider>
  );
}
