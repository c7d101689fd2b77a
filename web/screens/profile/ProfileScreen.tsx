// A player's public profile at /u/:username. The server decides what this viewer may see; the
// page follows the record's flags.
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeftRight, Backpack, Lock, MessageSquare, Pencil, UserCheck, UserPlus } from "lucide-react";

import type { PublicProfile } from "../../core/api";
import { errorText, isNotFound } from "../../core/errors";
import { formatDate, formatPlayTime, formatRelative, presenceText } from "../../core/format";
import { queryKeys } from "../../core/queries";
import { profileQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, EmptyState, LoadFailedState, LoadingState, toast } from "../../ui";
import { ItemTile } from "../economy";
import { countryName } from "./countryName";
import {
  LevelRing,
  ProfileAchievement,
  ProfileBadgeRow,
  RecentGameRow,
  achievementKey,
  gamePath,
  levelProgress,
} from "./parts";
import { ProfileComments, profilePath } from "./ProfileComments";
import "./profile.css";

const gamesShown = 5;
const recentAchievementsShown = 6;

function inventoryPath(username: string): string {
  return `${profilePath(username)}/inventory`;
}

function backdropImage(p: PublicProfile): string | null {
  const favorite = p.showcase?.favorite_game;
  return p.background?.image_url || favorite?.hero_url || favorite?.cover_url || null;
}

// Presence is shown only to friends and the owner, and only when the record carries it.
function seesPresence(p: PublicProfile): boolean {
  return p.presence !== undefined && (p.relationship.is_friend || p.relationship.is_self);
}

function presenceClass(p: PublicProfile): string {
  switch (p.presence?.status) {
    case "in_game":
      return "presence in-game";
    case "online":
      return "presence online";
    case "away":
      return "presence";
    default:
      return "presence dim";
  }
}

function presenceLine(p: PublicProfile): string {
  if (p.presence) return presenceText(p.presence);
  if (p.last_seen_at) return `Был(а) в сети ${formatRelative(p.last_seen_at)}`;
  return "Не в сети";
}

function Section({ title, aside, children }: { title: ReactNode; aside?: ReactNode; children?: ReactNode }) {
  return (
    <section className="card col">
      <div className="row between wrap">
        <h3>{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

function Actions({ profile }: { profile: PublicProfile }) {
  const navigate = useNavigate();
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const { relationship: rel } = profile;
  // The action row follows the server's new relationship; the friend lists follow the live updates.
  const refresh = () => void client.invalidateQueries({ queryKey: queryKeys.profile(profile.username) });

  // No busy state on these buttons: a press while one is on its way sends again.
  const accept = useAction(() => api.friends.accept(profile.id), { overlap: true, onSuccess: refresh });
  const add = useAction(() => api.friends.add(profile.username), {
    overlap: true,
    onSuccess: (answer) => {
      toast.success(answer?.status === "accepted" ? "Вы теперь друзья" : "Заявка отправлена");
      refresh();
    },
    onError: (error) => toast.error("Не удалось", errorText(error)),
  });

  if (rel.is_self) {
    return (
      <div className="row wrap">
        <Button variant="primary" icon={<Pencil size={16} />} onClick={() => navigate("/account")}>
          Редактировать профиль
        </Button>
        <Button icon={<Backpack size={16} />} onClick={() => navigate("/inventory")}>
          Инвентарь
        </Button>
      </div>
    );
  }

  let first: ReactNode;
  if (rel.is_friend) {
    first = (
      <>
        <Button
          variant="primary"
          icon={<MessageSquare size={16} />}
          onClick={() => navigate(`/messages/${encodeURIComponent(profile.id)}`)}
        >
          Написать
        </Button>
        <Button
          icon={<ArrowLeftRight size={16} />}
          onClick={() => navigate(`/trades/new/${encodeURIComponent(profile.username)}`)}
        >
          Предложить обмен
        </Button>
      </>
    );
  } else if (rel.request_received) {
    first = (
      <Button variant="primary" icon={<UserCheck size={16} />} onClick={() => accept.run()}>
        Принять заявку в друзья
      </Button>
    );
  } else if (rel.request_sent) {
    first = (
      <Button icon={<UserCheck size={16} />} disabled>
        Заявка отправлена
      </Button>
    );
  } else {
    first = (
      <Button variant="primary" icon={<UserPlus size={16} />} onClick={() => add.run()}>
        Добавить в друзья
      </Button>
    );
  }
  return (
    <div className="row wrap">
      {first}
      {!profile.private && !profile.inventory_private ? (
        <Button icon={<Backpack size={16} />} onClick={() => navigate(inventoryPath(profile.username))}>
          Инвентарь
        </Button>
      ) : null}
    </div>
  );
}

function Head({ profile: p }: { profile: PublicProfile }) {
  const showPresence = seesPresence(p);
  const country = p.country ? countryName(p.country) : "";
  const subline = [p.real_name, country].filter(Boolean).join(" · ") || `@${p.username}`;
  return (
    <div className="card row profile-head">
      <Avatar
        name={p.display_name}
        src={p.avatar_url}
        size={128}
        status={showPresence ? (p.presence?.status ?? null) : undefined}
      />
      <div className="col grow profile-head-main">
        <div className="col gap-s">
          <h1 className="ellipsis">{p.display_name}</h1>
          <div className="muted profile-subline">{subline}</div>
          {showPresence ? <div className={presenceClass(p)}>{presenceLine(p)}</div> : null}
        </div>
        {p.bio ? <p className="profile-bio">{p.bio}</p> : null}
        <Actions profile={p} />
      </div>
      <div className="level-box">
        <LevelRing level={p.level} progress={levelProgress(p)} size={76} />
        <span className="eyebrow">Уровень</span>
        {p.relationship.is_self ? (
          <span className="small muted">
            {p.xp_next_level - p.xp} XP до {p.level + 1}-го
          </span>
        ) : null}
      </div>
    </div>
  );
}

function FavoriteGame({ profile }: { profile: PublicProfile }) {
  const navigate = useNavigate();
  const game = profile.showcase?.favorite_game;
  if (!game) return null;
  const open = () => navigate(gamePath(game.slug));
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") open();
  };
  const picture = game.hero_url || game.cover_url;
  const total = game.achievements?.total ?? 0;
  return (
    <div className="card flat hover favorite-game" role="link" tabIndex={0} onClick={open} onKeyDown={onKey}>
      {picture ? <img className="favorite-game-pic" src={picture} alt="" /> : null}
      <div className="favorite-game-shade" />
      <div className="col gap-s favorite-game-text">
        <span className="eyebrow">Любимая игра</span>
        <h2>{game.title}</h2>
        <span className="muted">
          {formatPlayTime(game.minutes)} в игре
          {total > 0 ? ` · достижения ${game.achievements.unlocked}/${total}` : ""}
        </span>
      </div>
    </div>
  );
}

function MainColumn({ profile: p }: { profile: PublicProfile }) {
  const navigate = useNavigate();
  const items = p.showcase?.items ?? [];
  const shownAchievements = p.showcase?.achievements ?? [];
  const recent = p.recent_games ?? [];
  const achievements = p.achievements ?? [];
  const recentMinutes = recent.reduce((sum, g) => sum + (g.recent_minutes || 0), 0);
  return (
    <div className="col gap-l profile-main">
      <FavoriteGame profile={p} />
      {items.length > 0 ? (
        <Section title="Витрина предметов">
          <div className="item-grid compact">
            {items.map((item) => (
              <ItemTile
                key={item.id}
                def={item.def}
                onClick={() => {
                  if (item.def.marketable) navigate(`/market/item/${encodeURIComponent(item.def.id)}`);
                }}
              />
            ))}
          </div>
        </Section>
      ) : null}
      {shownAchievements.length > 0 ? (
        <Section title="Витрина достижений">
          <div className="achievement-grid">
            {shownAchievements.map((a) => (
              <ProfileAchievement key={achievementKey(a)} achievement={a} />
            ))}
          </div>
        </Section>
      ) : null}
      <Section
        title="Недавняя активность"
        aside={
          recent.length > 0 ? (
            <span className="small muted">{formatPlayTime(recentMinutes)} за последние 2 недели</span>
          ) : null
        }
      >
        {p.games_private ? (
          <div className="muted small">Игровая активность скрыта настройками приватности.</div>
        ) : recent.length > 0 ? (
          <div className="col">
            {recent.map((g) => (
              <RecentGameRow key={g.slug} game={g} />
            ))}
          </div>
        ) : (
          <div className="muted small">За последние две недели игр не было.</div>
        )}
      </Section>
      {achievements.length > 0 ? (
        <Section title="Последние достижения">
          <div className="achievement-grid">
            {achievements.slice(0, recentAchievementsShown).map((a) => (
              <ProfileAchievement key={achievementKey(a)} achievement={a} />
            ))}
          </div>
        </Section>
      ) : null}
      <ProfileComments username={p.username} canComment={p.can_comment} />
    </div>
  );
}

function CountCell({ value, label, to }: { value: number | undefined; label: string; to: string | null }) {
  const navigate = useNavigate();
  return (
    <button type="button" className="profile-count" disabled={to === null} onClick={() => to && navigate(to)}>
      <span className="num profile-count-value">{value ?? 0}</span>
      <span className="small muted">{label}</span>
    </button>
  );
}

function SideColumn({ profile: p }: { profile: PublicProfile }) {
  const [expanded, setExpanded] = useState(false);
  const badges = p.badges ?? [];
  const games = p.games ?? [];
  const friends = p.friends ?? [];
  const counts: Partial<PublicProfile["counts"]> = p.counts ?? {};
  const shownGames = expanded ? games : games.slice(0, gamesShown);
  return (
    <div className="col gap-l profile-side">
      <Section title={`Значки · ${badges.length}`}>
        {badges.length > 0 ? (
          <div className="col">
            {badges.map((b, i) => (
              <ProfileBadgeRow key={`${b.key}-${i}`} badge={b} />
            ))}
          </div>
        ) : (
          <div className="muted small">Пока нет значков.</div>
        )}
      </Section>
      <div className="card profile-counts">
        <CountCell value={counts.games} label="Игры" to={null} />
        <CountCell value={counts.achievements} label="Достижения" to={null} />
        <CountCell value={counts.items} label="Предметы" to={p.inventory_private ? null : inventoryPath(p.username)} />
        <CountCell value={counts.friends} label="Друзья" to={p.relationship.is_self ? "/friends" : null} />
      </div>
      {!p.games_private && games.length > 0 ? (
        <Section title="Игры">
          <div className="col gap-s">
            {shownGames.map((g) => {
              const picture = g.icon_url || g.cover_url;
              return (
                <Link key={g.slug} to={gamePath(g.slug)} className="row profile-game">
                  {picture ? <img className="profile-game-pic" src={picture} alt="" /> : null}
                  <span className="ellipsis grow">{g.title}</span>
                  <span className="small muted">{formatPlayTime(g.minutes)}</span>
                </Link>
              );
            })}
          </div>
          {games.length > gamesShown ? (
            <button type="button" className="link-btn" onClick={() => setExpanded(!expanded)}>
              {expanded ? "Свернуть" : `Все игры (${games.length})`}
            </button>
          ) : null}
        </Section>
      ) : null}
      {friends.length > 0 ? (
        <Section title={`Друзья · ${counts.friends ?? 0}`}>
          <div className="col gap-s">
            {friends.map((f) => (
              <Link key={f.id} to={profilePath(f.username)} className="row profile-friend">
                <Avatar name={f.display_name} src={f.avatar_url} size={32} />
                <span className="ellipsis">{f.display_name}</span>
              </Link>
            ))}
          </div>
        </Section>
      ) : null}
      <div className="small faint">На Pelmoran с {formatDate(p.created_at)}</div>
    </div>
  );
}

export function ProfileScreen() {
  const username = useParams().username ?? "";
  const api = AuthStore((s) => s.api);
  const answer = useQuery(profileQuery(api, username));
  const { data: profile, isPending } = answer;

  if (isPending) return <LoadingState />;
  if (!profile && answer.isError && !isNotFound(answer.error)) {
    return <LoadFailedState title="Не удалось загрузить профиль" failed={answer} />;
  }
  if (!profile) return <EmptyState title="Игрок не найден" />;

  const image = backdropImage(profile);
  return (
    <div className="profile-screen">
      {image ? (
        // A quoted CSS string: the address cannot end the url() early.
        <div className="profile-bg" style={{ backgroundImage: `url(${JSON.stringify(image)})` }} />
      ) : (
        <div className="profile-bg empty" />
      )}
      {/* Keyed by player: another profile starts with its own empty comment box and lists. */}
      <div key={username.toLowerCase()} className="page col gap-l profile-page">
        <Head profile={profile} />
        {profile.private ? (
          <EmptyState icon={<Lock size={34} />} title="Профиль скрыт">
            {profile.privacy?.profile === "friends" ? "Профиль видят только друзья." : "Владелец скрыл профиль."}
          </EmptyState>
        ) : (
          <div className="profile-layout">
            <MainColumn profile={profile} />
            <SideColumn profile={profile} />
          </div>
        )}
      </div>
    </div>
  );
}
