import type { Event } from "../../core/api";

export type EventStatusColour = "green" | "cyan";

export interface EventStatus {
  label: string;
  colour: EventStatusColour;
}

const DAY_MS = 86_400_000;

/** The badge of an event card. Only the start counts: an event past its end but still listed reads as running. */
export function eventStatus(event: Pick<Event, "starts_at">, now: number = Date.now()): EventStatus {
  const starts = new Date(event.starts_at).getTime();
  if (starts <= now) return { label: "Идёт сейчас", colour: "green" };
  const days = Math.ceil((starts - now) / DAY_MS);
  return { label: days <= 1 ? "Скоро" : `Через ${days} дн`, colour: "cyan" };
}
