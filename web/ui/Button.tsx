import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Spinner } from "./Spinner";

export type ButtonVariant = "default" | "primary" | "green" | "cyan" | "ghost" | "danger";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "sm" | "lg";
  loading?: boolean;
  icon?: ReactNode;
  block?: boolean;
}

export function Button({
  variant = "default",
  size,
  loading = false,
  icon,
  block = false,
  disabled,
  children,
  className,
  ...rest
}: ButtonProps) {
  const hasChildren = children !== undefined && children !== null && children !== false;
  const classes = ["btn"];
  if (variant !== "default") classes.push(variant);
  if (size) classes.push(size);
  if (block) classes.push("block");
  if (icon && !hasChildren) classes.push("icon");
  if (className) classes.push(className);
  return (
    <button {...rest} className={classes.join(" ")} disabled={disabled || loading}>
      {loading ? <Spinner size={16} /> : icon}
      {children}
    </button>
  );
}
