// The page's tooltips: the text of the nearest element with a `data-tip` under the pointer. They
// are drawn here rather than by the browser because the browser's own stays where it is until the
// pointer moves, over whatever has taken the control's place.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

const tipAttribute = "data-tip";

const showDelayMs = 500;
// Between the control and its tip, and between the tip and the window's edges.
const gapPx = 6;
const edgePx = 8;

interface Shown {
  text: string;
  anchor: DOMRect;
}

/** The one renderer of tooltips, mounted once beside the toasts. */
export function TooltipHost() {
  const [shown, setShown] = useState<Shown | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let anchor: Element | null = null;
    let text = "";
    let pointer = { x: 0, y: 0 };
    let timer: ReturnType<typeof setTimeout> | undefined;
    let watcher: MutationObserver | null = null;

    // Still the same control with the same tip, enabled, and on top under the pointer (no dialog
    // over it).
    const stands = () => {
      if (!anchor || !anchor.isConnected || anchor.getAttribute(tipAttribute) !== text) return false;
      if (anchor.matches(":disabled")) return false;
      const top = document.elementFromPoint(pointer.x, pointer.y);
      return top !== null && anchor.contains(top);
    };
    const hide = () => {
      clearTimeout(timer);
      watcher?.disconnect();
      watcher = null;
      anchor = null;
      setShown(null);
    };
    const show = () => {
      if (!anchor || !stands()) {
        hide();
        return;
      }
      setShown({ text, anchor: anchor.getBoundingClientRect() });
      watcher = new MutationObserver(() => {
        if (!stands()) hide();
      });
      watcher.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    };
    const onMove = (e: PointerEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
      const target = e.target instanceof Element ? e.target.closest(`[${tipAttribute}]`) : null;
      if (target === anchor) return;
      hide();
      const tip = target?.getAttribute(tipAttribute);
      if (!target || !tip) return;
      anchor = target;
      text = tip;
      timer = setTimeout(show, showDelayMs);
    };

    // As with the browser's own tips: a press, a key or a scroll puts the tip away.
    const listeners: Array<[EventTarget, string, EventListener, boolean]> = [
      [document, "pointermove", onMove as EventListener, true],
      [document, "pointerdown", hide, true],
      [document, "keydown", hide, true],
      [document, "scroll", hide, true],
      [document.documentElement, "pointerleave", hide, false],
      [window, "blur", hide, false],
    ];
    for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener, capture);
    return () => {
      hide();
      for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener, capture);
    };
  }, []);

  // Under the control, or above it when the window ends first; never past the window's sides.
  useLayoutEffect(() => {
    const tip = tipRef.current;
    if (!tip || !shown) return;
    const { width, height } = tip.getBoundingClientRect();
    const { anchor } = shown;
    const below = anchor.bottom + gapPx;
    const top = below + height + edgePx > window.innerHeight ? anchor.top - gapPx - height : below;
    const centred = anchor.left + anchor.width / 2 - width / 2;
    const left = Math.max(edgePx, Math.min(centred, window.innerWidth - width - edgePx));
    tip.style.left = `${Math.round(left)}px`;
    tip.style.top = `${Math.round(Math.max(edgePx, top))}px`;
    tip.style.visibility = "visible";
  }, [shown]);

  if (!shown) return null;
  return (
    <div ref={tipRef} role="tooltip" className="tip">
      {shown.text}
    </div>
  );
}
