export function initials(name: string | null | undefined): string {
  const firsts = (name ?? "").split(/\s+/).map((part) => Array.from(part)[0] ?? "");
  return Array.from(firsts.join("")).slice(0, 2).join("").toUpperCase();
}

const DOT_STATES = new Set(["online", "in_game", "away"]);

export interface AvatarProps {
  name?: string | null;
  src?: string | null;
  size?: number;
  /** Any value, null included, draws the presence dot; leave it out for no dot. */
  status?: string | null;
  className?: string;
}

export function Avatar({ name, src, size = 36, status, className }: AvatarProps) {
  const dot = Math.max(9, Math.round(size * 0.3));
  const dotState = status && DOT_STATES.has(status) ? status : "offline";
  return (
    <span
      className={className ? `avatar ${className}` : "avatar"}
      style={{ width: size, height: size, fontSize: size * 0.38 }}
    >
      {src ? <img src={src} alt={name ?? ""} /> : <span>{initials(name)}</span>}
      {status !== undefined ? (
        <span className={`avatar-dot ${dotState}`} data-status={dotState} style={{ width: dot, height: dot }} />
      ) : null}
    </span>
  );
}
