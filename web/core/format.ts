// Display texts for sizes, speeds, dates, prices, presence and play time.
// Pure functions: every input gives a text, nothing throws.

const DASH = "\u2014";
const BYTE_UNITS = ["Б", "КБ", "МБ", "ГБ", "ТБ"] as const;

export const IMAGE_MAX_BYTES = 5 * 1024 * 1024;
export const IMAGE_TYPES: readonly string[] = ["image/png", "image/jpeg", "image/webp"];

/** Presence as the platform reports it; absent when the player is offline. */
export interface PresenceLike {
  status: string;
  game?: string | null;
  game_title?: string | null;
  details?: string | null;
}

export interface ImageFileLike {
  name: string;
  type?: string;
  size: number;
}

export interface ImageFileProblem {
  title: string;
  text: string;
}

// Every formatter is made once. A `toLocale…String` call with a locale makes a new one each time,
// and in WebKit each is tens of kilobytes of native memory that its collector does not count: a
// long chat redrawn every few seconds piled them up by the hundred megabytes.
const ruUpTo1 = new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 1 });
const ruUpTo2 = new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 2 });
const ruWhole = new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 0 });
const ruCount = new Intl.NumberFormat("ru-RU");
const ruDay = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long", year: "numeric" });
const ruDayAndTime = new Intl.DateTimeFormat("ru-RU", {
  day: "numeric",
  month: "long",
  hour: "2-digit",
  minute: "2-digit",
});
const ruWeekday = new Intl.DateTimeFormat("ru-RU", { weekday: "long", day: "numeric", month: "long" });
const ruClock = new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

export function formatBytes(n: number | null | undefined): string {
  if (typeof n !== "number" || !Number.isFinite(n) || n < 0) return DASH;
  let unit = 0;
  while (n >= 1024 && unit < BYTE_UNITS.length - 1) {
    n /= 1024;
    unit++;
  }
  // A point, not the Russian comma: sizes read like the download widgets always did.
  const text = n >= 100 || unit === 0 ? n.toFixed(0) : n.toFixed(1);
  return `${text} ${BYTE_UNITS[unit]}`;
}

export function formatSpeed(n: number | null | undefined): string {
  return `${formatBytes(n)}/с`;
}

type Timestamp = string | number | Date | null | undefined;

function toDate(value: Timestamp): Date | null {
  if (value === null || value === undefined || value === "" || value === 0) return null;
  const d = value instanceof Date ? value : new Date(value);
  // An unparsable text would make the locale formatter throw.
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatDate(value: Timestamp, withTime = false): string {
  const d = toDate(value);
  if (!d) return DASH;
  return (withTime ? ruDayAndTime : ruDay).format(d);
}

/** "14:05": hours and minutes of the day. */
export function formatClock(d: Date): string {
  return ruClock.format(d);
}

/** "понедельник, 3 марта". */
export function formatWeekday(d: Date): string {
  return ruWeekday.format(d);
}

/** "12 345": a count as a Russian reader groups it. */
export function formatCount(n: number): string {
  return ruCount.format(n);
}

export function formatRelative(value: Timestamp): string {
  if (value === null || value === undefined || value === "") return "давно";
  const t = value instanceof Date ? value.getTime() : new Date(value).getTime();
  const s = Math.max(0, (Date.now() - t) / 1000);
  if (s < 60) return "только что";
  if (s < 3600) return `${Math.floor(s / 60)} мин назад`;
  if (s < 86400) return `${Math.floor(s / 3600)} ч назад`;
  if (s < 604800) return `${Math.floor(s / 86400)} дн назад`;
  return formatDate(value);
}

export function formatPrice(kopecks: number | null | undefined, free?: boolean): string {
  if (free) return "Бесплатно";
  if (kopecks === null || kopecks === undefined) return "Скоро";
  // JSON's -0 would read "-0 ₽".
  return `${ruUpTo2.format(kopecks === 0 ? 0 : kopecks / 100)} ₽`;
}

/** The short line of a friend in a game, where a list has room for no details. */
export function playingLine(presence: Pick<PresenceLike, "game" | "game_title">): string {
  return `Играет в ${presence.game_title || presence.game || "игру"}`;
}

export function presenceText(presence: PresenceLike | null | undefined): string {
  if (!presence) return "Не в сети";
  if (presence.status === "in_game") {
    const title = presence.game_title || presence.game || "";
    const details = presence.details ? ` ${DASH} ${presence.details}` : "";
    return `Играет в ${title}${details}`;
  }
  if (presence.status === "away") return "Отошёл";
  return "В сети";
}

export function formatPlayTime(minutes: number): string {
  if (minutes < 60) return `${minutes} мин`;
  const h = minutes / 60;
  return `${h < 10 ? ruUpTo1.format(h) : ruWhole.format(Math.round(h))} ч`;
}

export function formatMegabytes(n: number): string {
  const m = n / 1048576;
  if (m >= 1) return `${ruUpTo1.format(Math.round(m * 10) / 10)} МБ`;
  return `${Math.round(n / 1024)} КБ`;
}

export function imageFileHint(limit: number = IMAGE_MAX_BYTES): string {
  return `PNG, JPEG или WebP, до ${formatMegabytes(limit)}`;
}

export function checkImageFile(file: ImageFileLike, limit: number = IMAGE_MAX_BYTES): ImageFileProblem | undefined {
  if (file.type && !IMAGE_TYPES.includes(file.type)) {
    return { title: "Этот формат не подойдёт", text: `«${file.name}» — нужен PNG, JPEG или WebP.` };
  }
  if (file.size > limit) {
    return {
      title: "Файл слишком большой",
      text:
        `«${file.name}» весит ${formatBytes(file.size)}, а сервер принимает до ${formatMegabytes(limit)}. ` +
        "Уменьшите картинку или сохраните её в JPEG или WebP.",
    };
  }
  return undefined;
}
