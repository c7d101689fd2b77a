import type { KeyboardEvent, ReactNode } from "react";

export interface GameTileProps {
  title: string;
  cover?: string | null;
  subtitle?: ReactNode;
  badges?: ReactNode;
  action?: ReactNode;
  onClick?: () => void;
  className?: string;
}

export function GameTile({ title, cover, subtitle, badges, action, onClick, className }: GameTileProps) {
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onClick?.();
    }
  };
  return (
    <div
      className={className ? `game-tile ${className}` : "game-tile"}
      role="link"
      tabIndex={0}
      aria-label={title}
      onClick={onClick}
      onKeyDown={onKeyDown}
    >
      {cover ? (
        <img className="game-tile-cover" src={cover} alt="" loading="lazy" />
      ) : (
        <div className="game-tile-letter" aria-hidden="true">
          {Array.from(title)[0] ?? ""}
        </div>
      )}
      {badges ? <div className="game-tile-badges">{badges}</div> : null}
      <div className="game-tile-info">
        <div className="game-tile-title ellipsis">{title}</div>
        {subtitle ? <div className="small muted ellipsis">{subtitle}</div> : null}
        {action ? (
          <div className="game-tile-action" onClick={(e) => e.stopPropagation()}>
            {action}
          </div>
        ) : null}
      </div>
    </div>
  );
}

export function TileSkeletons({ count = 4 }: { count?: number }) {
  return (
    <div className="grid-cards" aria-busy="true" aria-label="Загрузка">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="tile-skeleton skeleton" />
      ))}
    </div>
  );
}
