// The one money field of the market's dialogs. It keeps the text exactly as typed: a keystroke is
// never refused, so what is left can never read as another amount; a text that is no amount says
// why under the field, and the dialog sends nothing while it stands.
import type { FocusEventHandler } from "react";

import { Field, Input } from "../../ui";
import { readMoney } from "./money";

export interface MoneyFieldProps {
  label: string;
  value: string;
  onChange: (text: string) => void;
  onBlur?: FocusEventHandler<HTMLInputElement>;
  hint?: string;
  /** A problem of the amount in its dialog (a total too large), shown when the text itself is fine. */
  problem?: string | null;
  placeholder?: string;
  autoFocus?: boolean;
}

export function MoneyField({
  label,
  value,
  onChange,
  onBlur,
  hint,
  problem = null,
  placeholder,
  autoFocus,
}: MoneyFieldProps) {
  const error = readMoney(value).problem ?? problem;
  return (
    <Field label={label} hint={hint} error={error ?? undefined}>
      <Input
        inputMode="decimal"
        placeholder={placeholder}
        autoFocus={autoFocus}
        value={value}
        aria-invalid={error ? true : undefined}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
      />
    </Field>
  );
}
