// Return links of the browser sign-in: "pelmoran://...?code=..." or "?error=...".
import { useEffect } from "react";

import { errorText } from "../errors";
import { listenNative } from "../native";
import { toast } from "../../ui/toast";
import { AuthStore } from "./authStore";

const failedTitle = "Вход не выполнен";

export async function handleReturnLink(link: string, exchange: (code: string) => Promise<void>): Promise<void> {
  let query: URLSearchParams;
  try {
    query = new URL(link).searchParams;
  } catch (error) {
    toast.error(failedTitle, errorText(error));
    return;
  }
  const error = query.get("error");
  if (error) {
    toast.error(failedTitle, error === "email_required" ? "Провайдер не передал почту" : "Попробуйте ещё раз");
    return;
  }
  const code = query.get("code");
  if (!code) return;
  try {
    await exchange(code);
  } catch (failure) {
    toast.error(failedTitle, errorText(failure));
  }
}

export function useOAuthDeepLink(): void {
  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;
    void listenNative<unknown>("deep-link", (payload) => {
      void handleReturnLink(String(payload), (code) => AuthStore.getState().exchangeOAuth(code));
    }).then((unlisten) => {
      if (active) stop = unlisten;
      else unlisten();
    });
    return () => {
      active = false;
      stop?.();
    };
  }, []);
}
