import { useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";

export interface FormBoxProps {
  /** Called once the fields' own checks pass (required, pattern, type, length). */
  onSubmit: () => void;
  className?: string;
  /** The name the box is announced by. */
  label?: string;
  children?: ReactNode;
}

// Inputs where Enter sends the form; in the others (a checkbox, a file picker) it means something else.
const sendsOnEnter = new Set(["text", "search", "email", "password", "url", "tel", "number"]);

/**
 * Works as a `<form>` does for the player: Enter in a field presses the submit button (nothing while
 * it is disabled), a button without another type submits, and an invalid field stops the send with
 * the web view's own hint. It is not a form because WebKitGTK keeps every form element a page adds,
 * with all it holds, until the page is loaded again: a form drawn on every sign-in grew the web
 * process for as long as the launcher stayed open.
 */
export function FormBox({ onSubmit, className, label, children }: FormBoxProps) {
  const box = useRef<HTMLDivElement>(null);
  // React brings here the events of a dialog drawn from inside the box too; only the box's own
  // fields and buttons count, as in a form.
  const inBox = (node: Node) => box.current?.contains(node) ?? false;

  function send() {
    const fields = box.current?.querySelectorAll<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>(
      "input, select, textarea",
    );
    for (const field of fields ?? []) if (!field.reportValidity()) return;
    onSubmit();
  }

  function onClick(e: MouseEvent<HTMLDivElement>) {
    if (e.defaultPrevented || !(e.target instanceof Element)) return;
    const button = e.target.closest("button");
    if (!button || button.type !== "submit" || !inBox(button)) return;
    e.preventDefault();
    send();
  }

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    const field = e.target;
    if (e.key !== "Enter" || e.defaultPrevented || e.nativeEvent.isComposing) return;
    if (!(field instanceof HTMLInputElement) || !sendsOnEnter.has(field.type) || !inBox(field)) return;
    e.preventDefault();
    const button = box.current?.querySelector<HTMLButtonElement>("button[type=submit], button:not([type])");
    if (button) button.click();
    else send();
  }

  return (
    <div ref={box} role="form" aria-label={label} className={className} onClick={onClick} onKeyDown={onKeyDown}>
      {children}
    </div>
  );
}
