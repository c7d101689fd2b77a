import type { ReactNode } from "react";
import { RotateCw } from "lucide-react";
import { Button } from "./Button";
import { Spinner } from "./Spinner";

export function LoadingState({ label = "Загрузка…" }: { label?: ReactNode }) {
  return (
    <div className="empty">
      <Spinner size={28} />
      <div>{label}</div>
    </div>
  );
}

export interface EmptyStateProps {
  icon?: ReactNode;
  title?: ReactNode;
  children?: ReactNode;
}

export function EmptyState({ icon, title, children }: EmptyStateProps) {
  return (
    <div className="empty page-enter">
      {icon ? <div className="halo">{icon}</div> : null}
      {title ? <h3>{title}</h3> : null}
      {children ? <div className="empty-body muted">{children}</div> : null}
    </div>
  );
}

export interface LoadFailedStateProps {
  title: ReactNode;
  /** Why, in the player's words (the connection error text for a lost connection). */
  reason: ReactNode;
  onRetry: () => void;
  retrying?: boolean;
}

/** What could not be loaded is said so, never shown as an empty answer, with a way to ask again. */
export function LoadFailedState({ title, reason, onRetry, retrying = false }: LoadFailedStateProps) {
  return (
    <div className="empty page-enter" role="alert">
      <h3>{title}</h3>
      <div className="empty-body muted">{reason}</div>
      <Button icon={<RotateCw size={16} />} loading={retrying} onClick={onRetry}>
        Повторить
      </Button>
    </div>
  );
}

export interface ProgressBarProps {
  value?: number | null;
  indeterminate?: boolean;
  className?: string;
}

export function ProgressBar({ value, indeterminate = false, className }: ProgressBarProps) {
  const fraction = Math.min(1, Math.max(0, Number.isFinite(value) ? (value as number) : 0));
  const classes = ["progress"];
  if (indeterminate) classes.push("indeterminate");
  if (className) classes.push(className);
  return (
    <div
      className={classes.join(" ")}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(fraction * 100)}
    >
      <div className="progress-fill" style={indeterminate ? undefined : { width: `${fraction * 100}%` }} />
    </div>
  );
}
