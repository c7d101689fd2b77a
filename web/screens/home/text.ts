// Texts of the home and library screens that depend on a number, the hour or a presence.
import type { Friend } from "../../core/api";
import { playingLine } from "../../core/format";

/** The Russian plural form for n: one (1, 21, 101), few (2–4, 22–24) or many (0, 5–20, 111–114). */
export function pluralRu(n: number, one: string, few: string, many: string): string {
  const whole = Math.abs(Math.trunc(n));
  const r10 = whole % 10;
  const r100 = whole % 100;
  if (r10 === 1 && r100 !== 11) return one;
  if (r10 >= 2 && r10 <= 4 && (r100 < 12 || r100 > 14)) return few;
  return many;
}

/** The greeting by the local hour of `date`. */
export function greeting(date: Date = new Date()): string {
  const hour = date.getHours();
  if (hour >= 5 && hour <= 11) return "Доброе утро";
  if (hour >= 12 && hour <= 17) return "Добрый день";
  if (hour >= 18 && hour <= 22) return "Добрый вечер";
  return "Доброй ночи";
}

/** The home tile's own short status of an online friend. */
export function friendStatusLine(friend: Pick<Friend, "presence">): string {
  const presence = friend.presence;
  if (presence?.status === "in_game") return playingLine(presence);
  if (presence?.status === "away") return "Не на месте";
  return "В сети";
}
