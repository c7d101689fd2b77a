import type { Event } from "../../core/api";

export type EventStatusColour = "green" | "cyan" | null;

export interface EventStatus {
  label: string;
  // null: a plain badge.
  colour: EventStatusColour;
}

const DAY_MS = 86_400_000;

/** An event is over once its end has come; an end the page cannot read never comes. */
export function eventOver(event: Pick<Event, "ends_at">, now: number = Date.now()): boolean {
  return new Date(event.ends_at).getTime() <= now;
}

/** The events that are on now or still to come, in the order given. */
export function currentAndComing<T extends Pick<Event, "ends_at">>(
  events: readonly T[],
  now: number = Date.now(),
): T[] {
  return events.filter((event) => !eventOver(event, now));
}

/** The badge of an event card. */
export function eventStatus(event: Pick<Event, "starts_at" | "ends_at">, now: number = Date.now()): EventStatus {
  if (eventOver(event, now)) return { label: "Завершено", colour: null };
  const starts = new Date(event.starts_at).getTime();
  if (starts <= now) return { label: "Идёт сейчас", colour: "green" };
  const days = Math.ceil((starts - now) / DAY_MS);
  return { label: days <= 1 ? "Скоро" : `Через ${days} дн`, colour: "cyan" };
}
