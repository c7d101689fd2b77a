import type { Friend, GameSummary } from "../../core/api";
import { playingLine } from "../../core/format";
import { SearchSections, type SearchSection } from "./sections";

/** Lower case by Russian rules, "ё" read as "е": what every comparison of the search runs on. */
export function foldForSearch(text: string): string {
  return text.toLocaleLowerCase("ru-RU").replaceAll("ё", "е");
}

export type HitPicture =
  | { kind: "thumb"; src: string | null }
  | { kind: "avatar"; name: string; src: string | null; status: string | null }
  | { kind: "section"; section: SearchSection };

export interface SearchHit {
  key: string;
  route: string;
  picture: HitPicture;
  title: string;
  subtitle?: string;
}

export interface SearchGroup {
  label: string;
  hits: SearchHit[];
}

const matches = (q: string, haystack: string) => foldForSearch(haystack).includes(q);

function gameHit(game: GameSummary): SearchHit {
  const tagline = game.tagline || undefined;
  return {
    key: `g:${game.slug}`,
    route: `/games/${encodeURIComponent(game.slug)}`,
    // A game without a cover gets an empty frame even when it has an icon.
    picture: { kind: "thumb", src: game.cover_url ? game.icon_url || game.cover_url : null },
    title: game.title,
    subtitle: game.owned ? "В библиотеке" : tagline,
  };
}

function friendHit(friend: Friend): SearchHit {
  const presence = friend.presence ?? null;
  const subtitle = presence?.status === "in_game" ? playingLine(presence) : `@${friend.username} · написать`;
  return {
    key: `f:${friend.id}`,
    // The conversation, not the profile.
    route: `/messages/${encodeURIComponent(friend.id)}`,
    picture: { kind: "avatar", name: friend.display_name, src: friend.avatar_url, status: presence?.status ?? null },
    title: friend.display_name,
    subtitle,
  };
}

function sectionHit(section: SearchSection): SearchHit {
  return {
    key: `s:${section.route}`,
    route: section.route,
    picture: { kind: "section", section },
    title: section.title,
  };
}

/** The drop-down's groups for the typed text; groups without hits are left out. */
export function searchGroups(text: string, games: readonly GameSummary[], friends: readonly Friend[]): SearchGroup[] {
  const q = foldForSearch(text.trim());
  const all = q === "";

  const gameHits = games
    .filter((g) => all || matches(q, [g.title, g.tagline ?? "", ...(g.tags ?? [])].join(" ")))
    .slice(0, all ? 4 : 6)
    .map(gameHit);

  const friendHits = all
    ? []
    : friends
        .filter((f) => matches(q, `${f.display_name} ${f.username}`))
        .slice(0, 5)
        .map(friendHit);

  const sectionHits = (
    all ? SearchSections.slice(0, 4) : SearchSections.filter((s) => matches(q, s.words) || matches(q, s.title))
  ).map(sectionHit);

  return [
    { label: "Игры", hits: gameHits },
    { label: "Друзья", hits: friendHits },
    { label: "Разделы", hits: sectionHits },
  ].filter((group) => group.hits.length > 0);
}
