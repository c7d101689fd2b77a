// The page's tooltips: the text of the nearest element with a `data-tip` under the pointer, or of
// the control the keyboard moved the focus to. They are drawn here rather than by the browser because the browser's own stays where it is until the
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
    // Shown for the keyboard's focus rather than the pointer.
    let byFocus = false;
    // The last input was a key: a focus that follows a press shows no tip.
    let keyboard = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let watcher: MutationObserver | null = null;

    // Still the same control with the same tip, enabled, and on top under the pointer (no dialog
    // over it).
    const stands = () => {
      if (!anchor || !anchor.isConnected || anchor.getAttribute(tipAttribute) !== text) return false;
      if (anchor.matches(":disabled")) return false;
      if (byFocus) return anchor.contains(document.activeElement);
      const top = document.elementFromPoint(pointer.x, pointer.y);
      return top !== null && anchor.contains(top);
    };
    const hide = () => {
      clearTimeout(timer);
      watcher?.disconnect();
      watcher = null;
      anchor = null;
      byFocus = false;
      setShown(null);
    };
    const showSoon = (target: Element, tip: string, focus: boolean) => {
      anchor = target;
      text = tip;
      byFocus = focus;
      timer = setTimeout(show, showDelayMs);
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
      if (target === anchor && !byFocus) return;
      // The keyboard's tip stays while the pointer only passes by.
      if (byFocus && target === null) return;
      hide();
      const tip = target?.getAttribute(tipAttribute);
      if (!target || !tip) return;
      showSoon(target, tip, false);
    };
    const onFocus = (e: FocusEvent) => {
      if (!keyboard) return;
      const target = e.target instanceof Element ? e.target.closest(`[${tipAttribute}]`) : null;
      const tip = target?.getAttribute(tipAttribute);
      if (!target || !tip || target === anchor) return;
      hide();
      showSoon(target, tip, true);
    };
    const onBlur = () => {
      if (byFocus) hide();
    };
    const onKey = () => {
      keyboard = true;
      hide();
    };
    const onPress = () => {
      keyboard = false;
      hide();
    };

    // As with the browser's own tips: a press, a key or a scroll puts the tip away.
    const listeners: Array<[EventTarget, string, EventListener, boolean]> = [
      [document, "pointermove", onMove as EventListener, true],
      [document, "pointerdown", onPress, true],
      [document, "keydown", onKey, true],
      [document, "focusin", onFocus as EventListener, true],
      [document, "focusout", onBlur, true],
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
