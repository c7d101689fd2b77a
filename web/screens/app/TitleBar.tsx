import { useEffect, useState, type ReactNode } from "react";
import { Minus, Square, X } from "lucide-react";

import { dragRegionAttribute, inApp } from "../../core/native";
import { LauncherMark, Wordmark } from "../../ui";

// A bare drag-region attribute drags only on a press of the element itself, so controls inside
// keep their own behaviour; "deep" drags on any press inside (the brand has no controls).
const dragSelf = { [dragRegionAttribute]: "" };
const dragDeep = { [dragRegionAttribute]: "deep" };

type WindowAction = "minimizeWindow" | "toggleMaximizeWindow" | "closeWindow";

// The window interface loads on first use; a failed window operation is not reported.
function windowAction(action: WindowAction): void {
  void import("../../core/nativePlugins").then((plugins) => plugins[action]()).catch(() => {});
}

// A window hidden under the pointer keeps its :hover until the pointer moves again, so ✕ would
// still glow red when the window comes back from the tray. Hover counts again after a move.
function usePointerAway(): [boolean, () => void] {
  const [away, setAway] = useState(false);
  useEffect(() => {
    const hidden = () => {
      if (document.visibilityState === "hidden") setAway(true);
    };
    document.addEventListener("visibilitychange", hidden);
    return () => document.removeEventListener("visibilitychange", hidden);
  }, []);
  useEffect(() => {
    if (!away) return;
    const moved = () => setAway(false);
    document.addEventListener("pointermove", moved, { once: true });
    return () => document.removeEventListener("pointermove", moved);
  }, [away]);
  return [away, () => setAway(true)];
}

function WindowButtons() {
  const [pointerAway, leave] = usePointerAway();
  return (
    <div className="win-buttons" data-pointer-away={pointerAway ? "" : undefined}>
      <button type="button" className="win-btn" aria-label="Свернуть" onClick={() => windowAction("minimizeWindow")}>
        <Minus size={16} />
      </button>
      <button
        type="button"
        className="win-btn"
        aria-label="Развернуть"
        onClick={() => windowAction("toggleMaximizeWindow")}
      >
        <Square size={13} />
      </button>
      <button
        type="button"
        className="win-btn close"
        aria-label="Закрыть"
        onClick={() => {
          leave();
          windowAction("closeWindow");
        }}
      >
        <X size={16} />
      </button>
    </div>
  );
}

/** The frameless window's own title bar: brand, a middle area and the window buttons. */
export function TitleBar({ children }: { children?: ReactNode }) {
  return (
    <header className="titlebar" {...dragSelf}>
      <div className="titlebar-brand" {...dragDeep}>
        <LauncherMark size={24} simple />
        <Wordmark />
      </div>
      <div className="titlebar-middle" {...dragSelf}>
        {children}
      </div>
      {inApp ? <WindowButtons /> : <div className="win-buttons" />}
    </header>
  );
}

/** Free width in the title bar's middle that still moves the window. */
export function TitleBarSpacer() {
  return <div className="titlebar-spacer" {...dragSelf} />;
}
