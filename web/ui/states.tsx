import type { ReactNode } from "react";
import { RotateCw } from "lucide-react";
import { Button } from "./Button";
import { errorText } from "./errorText";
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

/** A load that failed, as a query reports it: the failure, whether it is asked for again, and how. */
export interface FailedLoad {
  error: unknown;
  isFetching: boolean;
  refetch: () => unknown;
}

/** The query when it failed and has nothing to show (no earlier answer); null otherwise. */
export function failedLoad<Q extends FailedLoad & { data?: unknown; isError: boolean }>(query: Q): Q | null {
  return query.isError && query.data === undefined ? query : null;
}

export interface LoadFailedStateProps {
  /** What could not be loaded, as a sentence: "Не удалось загрузить …". */
  title: ReactNode;
  failed: FailedLoad;
  /** A line inside a card or a tile, in place of a whole screen's block. */
  compact?: boolean;
}

/** What could not be loaded is said so, never shown as an empty answer, with a way to ask again.
 *  The reason is the failure's own text (the connection error text for a lost connection). */
export function LoadFailedState({ title, failed, compact = false }: LoadFailedStateProps) {
  const retry = (
    <Button
      icon={<RotateCw size={16} />}
      size={compact ? "sm" : undefined}
      loading={failed.isFetching}
      onClick={() => void failed.refetch()}
    >
      Повторить
    </Button>
  );
  if (compact) {
    return (
      <div className="load-failed" role="alert">
        <div className="load-failed-text">
          <b>{title}</b>
          <div className="small muted">{errorText(failed.error)}</div>
        </div>
        {retry}
      </div>
    );
  }
  return (
    <div className="empty page-enter" role="alert">
      <h3>{title}</h3>
      <div className="empty-body muted">{errorText(failed.error)}</div>
      {retry}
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
