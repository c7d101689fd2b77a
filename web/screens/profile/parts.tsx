// The small pieces of a profile: level ring, badge row, recent game row, achievement tile.
import type { KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { Backpack, Cake, Clock, Flag, Library, Tag, Trophy, Users, type LucideIcon } from "lucide-react";

import type { ProfileBadge, ProfileRecentGame, UnlockedAchievement } from "../../core/api";
import { formatDate, formatPlayTime } from "../../core/format";
import { ProgressBar } from "../../ui";

export type BadgeTone = "pink" | "sky" | "amber" | "lime";

export const profileBadgeStyles: Record<string, { icon: LucideIcon; tone: BadgeTone | null }> = {
  pioneer: { icon: Flag, tone: null },
  years: { icon: Cake, tone: "pink" },
  collector: { icon: Library, tone: "sky" },
  hunter: { icon: Trophy, tone: "amber" },
  veteran: { icon: Clock, tone: "lime" },
  trader: { icon: Tag, tone: null },
  social: { icon: Users, tone: "pink" },
  hoarder: { icon: Backpack, tone: "sky" },
};

export function badgeStyle(key: string) {
  return Object.hasOwn(profileBadgeStyles, key) ? profileBadgeStyles[key] : profileBadgeStyles.pioneer;
}

/** Share of the way from this level's start to the next; not clamped, a zero-width level counts as 1. */
export function levelProgress(p: { xp: number; xp_level_start: number; xp_next_level: number }): number {
  return (p.xp - p.xp_level_start) / Math.max(1, p.xp_next_level - p.xp_level_start);
}

export function gamePath(slug: string): string {
  return `/games/${encodeURIComponent(slug)}`;
}

export function LevelRing({ level, progress, size = 64 }: { level: number; progress: number; size?: number }) {
  const percent = Math.round(progress * 100);
  return (
    <div className="level-ring-wrap" data-tip={`Уровень ${level}`} style={{ width: size, height: size }}>
      {/* The share in the class's colour (currentColor) over the class's track: an inline style
          that sets or reads a custom property keeps WebKit memory for every ring drawn. */}
      <div
        className="level-ring"
        data-percent={percent}
        style={{ backgroundImage: `conic-gradient(currentColor ${percent}%, transparent 0)` }}
      />
      <span className="level-ring-num" style={{ fontSize: size * 0.36 }}>
        {level}
      </span>
    </div>
  );
}

export function ProfileBadgeRow({ badge }: { badge: ProfileBadge }) {
  const { icon: Icon, tone } = badgeStyle(badge.key);
  return (
    <div className="row profile-badge">
      <span className={tone ? `ichip badge-chip ${tone}` : "ichip badge-chip"} data-tone={tone ?? ""}>
        <Icon size={20} />
      </span>
      <div className="grow">
        <div>
          <b>{badge.title}</b> <span className="small dim">· уровень {badge.level}</span>
        </div>
        <div className="small muted">
          {badge.description}
          {badge.next ? ` · следующий уровень: ${badge.next}` : ""}
        </div>
      </div>
    </div>
  );
}

export function RecentGameRow({ game }: { game: ProfileRecentGame }) {
  const navigate = useNavigate();
  const open = () => navigate(gamePath(game.slug));
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") open();
  };
  const picture = game.cover_url ? game.hero_url || game.cover_url : null;
  const { unlocked, total } = game.achievements ?? { unlocked: 0, total: 0 };
  return (
    <div className="row recent-game" role="link" tabIndex={0} onClick={open} onKeyDown={onKey}>
      <div className="recent-game-pic">
        {picture ? <img src={picture} alt="" /> : <span>{Array.from(game.title)[0] ?? ""}</span>}
      </div>
      <div className="col gap-s grow">
        <div className="row between">
          <b className="ellipsis">{game.title}</b>
          <span className="small muted">
            {game.recent_minutes !== 0 ? `${formatPlayTime(game.recent_minutes)} за 2 недели · ` : ""}
            всего {formatPlayTime(game.minutes)}
          </span>
        </div>
        <div className="small faint">
          {game.last_played ? `Последний запуск ${formatDate(game.last_played)}` : "Ещё не запускалась"}
        </div>
        {total > 0 ? (
          <div className="row gap-s small muted">
            <span>
              Достижения {unlocked}/{total}
            </span>
            <ProgressBar value={unlocked / total} className="grow" />
          </div>
        ) : null}
      </div>
    </div>
  );
}

export function ProfileAchievement({ achievement }: { achievement: UnlockedAchievement }) {
  return (
    <div className="row profile-achievement" data-tip={achievement.description}>
      {achievement.icon_url ? (
        <img className="achievement-icon" src={achievement.icon_url} alt="" />
      ) : (
        <span className="achievement-icon">
          <Trophy size={22} color="var(--yellow)" />
        </span>
      )}
      <div className="col grow achievement-text">
        <span className="ellipsis achievement-title">{achievement.title}</span>
        <span className="small faint ellipsis">
          {achievement.game_title} · {formatDate(achievement.unlocked_at)}
        </span>
      </div>
    </div>
  );
}

/** Achievements are told apart by game and key together. */
export function achievementKey(a: UnlockedAchievement): string {
  return JSON.stringify([a.game, a.key]);
}
