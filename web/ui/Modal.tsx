import { useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { Button } from "./Button";
import { tabbables } from "./tabbable";

export interface ModalProps {
  title?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  wide?: boolean;
  footer?: ReactNode;
}

/** A dialog is open: the page's global shortcuts wait until it is gone. */
export function isModalOpen(): boolean {
  return document.querySelector('[role="dialog"][aria-modal="true"]') !== null;
}

export function Modal({ title, onClose, children, wide = false, footer }: ModalProps) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  // Taken while drawing, before a field inside can focus itself.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  // The dialog takes the focus (unless a field inside took it) and gives it back when it goes,
  // without scrolling the page under it.
  useEffect(() => {
    const box = boxRef.current;
    if (box && !box.contains(document.activeElement)) box.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      const lost = now === null || now === document.body || (box?.contains(now) ?? false);
      if (lost && opener && opener !== document.body && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [opener]);

  // Tab and Shift+Tab go round the dialog's own controls, never to the page under it.
  const keepFocusInside = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const box = boxRef.current;
    if (e.key !== "Tab" || !box) return;
    const items = tabbables(box);
    const first = items[0];
    const last = items[items.length - 1];
    const now = document.activeElement;
    if (!first || !last) {
      e.preventDefault();
    } else if (e.shiftKey ? now === first || now === box : now === last) {
      e.preventDefault();
      (e.shiftKey ? last : first).focus();
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        // Only a press that starts on the backdrop closes: a drag out of the box must not.
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={boxRef}
        className={wide ? "modal wide" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={keepFocusInside}
      >
        <div className="modal-head">
          <h3 id={titleId}>{title}</h3>
          <Button variant="ghost" icon={<X size={18} />} aria-label="Закрыть" onClick={onClose} />
        </div>
        {children}
        {footer ? <div className="modal-foot">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
