import { formatClock } from "../../core/format";

// When the launcher last checked, as the update card shows it.
export function formatCheckTime(time: number, now: number = Date.now()): string {
  const seconds = Math.round((now - time) / 1000);
  if (seconds < 60) return "только что";
  if (seconds < 3600) return `${Math.round(seconds / 60)} мин назад`;
  return formatClock(new Date(time));
}
