import { Button, type ButtonProps } from "./Button";

export interface ModalActionsProps extends Omit<ButtonProps, "variant"> {
  onCancel: () => void;
  /** "danger" for an action that cannot be taken back. */
  variant?: "primary" | "danger";
}

/** A dialog's footer: "Отмена", then the dialog's one action, given as a button's props. */
export function ModalActions({ onCancel, variant = "primary", ...action }: ModalActionsProps) {
  return (
    <>
      <Button onClick={onCancel}>Отмена</Button>
      <Button {...action} variant={variant} />
    </>
  );
}
