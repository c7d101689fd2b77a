import { useEffect, useLayoutEffect, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";

import { forgetPlayerOnChange } from "../../core/playerChange";
import { AuthStore, SettingsStore, useOAuthDeepLink } from "../../core/session";
import { startUpdateTimer } from "../../core/update";
import { invalidateKey } from "../../core/queries";
import { ErrorBoundary, ToastHost, TooltipHost } from "../../ui";
import { LoadingView } from "../LoadingView";
import { LoginScreen } from "../signin";
import { AppRoutes } from "./routes";
import { Shell } from "./Shell";
import { TitleBar } from "./TitleBar";
import "./app.css";

/** Everything the main window shows, chosen by the session status. */
export function AppRoot() {
  const status = AuthStore((s) => s.status);
  const playerId = AuthStore((s) => s.user?.id);
  // Effects count as on until the settings are loaded.
  const effects = SettingsStore((s) => s.settings?.effects ?? true);

  const queryClient = useQueryClient();
  useEffect(() => forgetPlayerOnChange(queryClient), [queryClient]);

  // Another player starts on home, not on the last page of the one before; the first player, and
  // the same player signing in again, keep the page they were on.
  const navigate = useNavigate();
  const lastPlayer = useRef(playerId);
  useLayoutEffect(() => {
    if (playerId === undefined) return;
    if (lastPlayer.current !== undefined && playerId !== lastPlayer.current) navigate("/", { replace: true });
    lastPlayer.current = playerId;
  }, [playerId, navigate]);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    // Nobody waits for the session start: the status tells the rest.
    void AuthStore.getState()
      .init()
      .catch(() => {});
  }, []);
  useOAuthDeepLink();
  startUpdateTimer();

  useEffect(() => {
    document.documentElement.classList.toggle("lite", !effects);
  }, [effects]);

  return (
    <>
      <div className="pm-app">
        {status === "authenticated" ? (
          // Another player gets a shell of their own: nothing typed, opened or scrolled carries over.
          <ErrorBoundary
            key={playerId}
            frame={<TitleBar />}
            onRetry={() => void invalidateKey()}
            onHome={() => navigate("/")}
          >
            <Shell>
              <AppRoutes />
            </Shell>
          </ErrorBoundary>
        ) : (
          <>
            <TitleBar />
            {status === "anonymous" ? <LoginScreen /> : <LoadingView />}
          </>
        )}
      </div>
      <ToastHost />
      <TooltipHost />
    </>
  );
}
