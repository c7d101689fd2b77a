import type { ReactNode } from "react";

export interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: ReactNode;
  hint?: ReactNode;
  disabled?: boolean;
}

export function Toggle({ checked, onChange, label, hint, disabled }: ToggleProps) {
  return (
    <label className="toggle">
      <span>
        {label ? <span className="toggle-label">{label}</span> : null}
        {hint ? <span className="toggle-hint">{hint}</span> : null}
      </span>
      <span className="switch">
        <input
          type="checkbox"
          role="switch"
          checked={checked}
          disabled={disabled}
          onChange={(e) => onChange(e.currentTarget.checked)}
        />
        <span className="switch-track" />
        <span className="switch-knob" />
      </span>
    </label>
  );
}
