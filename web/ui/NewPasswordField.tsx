import { Field, Input } from "./Field";

/** The platform refuses a shorter new password, so the page refuses it first. */
export const minPasswordLength = 8;

export interface NewPasswordFieldProps {
  value: string;
  onChange: (value: string) => void;
}

/**
 * "Новый пароль": the browser offers to generate and keep a new password here, and the box holding
 * it refuses one below the minimum with the web view's own hint.
 */
export function NewPasswordField({ value, onChange }: NewPasswordFieldProps) {
  return (
    <Field label="Новый пароль" hint={`Минимум ${minPasswordLength} символов`}>
      <Input
        type="password"
        autoComplete="new-password"
        minLength={minPasswordLength}
        value={value}
        onChange={(e) => onChange(e.currentTarget.value)}
      />
    </Field>
  );
}
