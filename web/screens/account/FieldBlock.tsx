import type { ReactNode } from "react";

// A labelled block around controls that are not one form control (a label element would hand
// its clicks to the first button inside).
export function FieldBlock({ label, hint, children }: { label: string; hint: string; children: ReactNode }) {
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      {children}
      <span className="field-hint">{hint}</span>
    </div>
  );
}
