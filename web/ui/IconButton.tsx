import type { ReactNode } from "react";
import { Button, type ButtonProps } from "./Button";

export interface IconButtonProps extends Omit<ButtonProps, "variant" | "icon" | "children" | "aria-label"> {
  /** Read out as the button's name and shown as its tooltip: an icon alone says nothing. */
  label: string;
  icon: ReactNode;
}

/** A ghost button that shows only an icon, named and explained by one text. */
export function IconButton({ label, icon, ...rest }: IconButtonProps) {
  return <Button {...rest} variant="ghost" icon={icon} aria-label={label} data-tip={label} />;
}
