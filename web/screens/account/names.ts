// Fixed lists and display names of the account screen.
import type { CommentsPolicy, Privacy } from "../../core/api";

export const profileCountries = [
  "RU",
  "BY",
  "KZ",
  "UA",
  "UZ",
  "KG",
  "AM",
  "AZ",
  "GE",
  "MD",
  "TJ",
  "TM",
  "LV",
  "LT",
  "EE",
  "PL",
  "DE",
  "FR",
  "GB",
  "US",
  "TR",
  "RS",
  "IL",
  "CN",
  "JP",
] as const;

export const showcaseLimit = 6;

export const privacyLevels: ReadonlyArray<{ value: Privacy; label: string }> = [
  { value: "public", label: "Все" },
  { value: "friends", label: "Друзья" },
  { value: "private", label: "Только я" },
];

export const commentPolicies: ReadonlyArray<{ value: CommentsPolicy; label: string }> = [
  { value: "everyone", label: "Все" },
  { value: "friends", label: "Друзья" },
  { value: "nobody", label: "Никто" },
];

// The maker's other applications that share the account, by the client code they sign in with.
export const makerApps: Readonly<Record<string, string>> = {
  music: "Pelmoran Music",
  desktop: "Pelmoran OS",
};

// The maker's desktop system, whose settings sync shows up as the `pelmoran` block.
export const desktopSystemName = makerApps.desktop;

const makerAppNames = Object.values(makerApps);

// "A, B и C" as in running text.
export function runningList(names: readonly string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} и ${names[names.length - 1]}`;
}

export const sharedAppsText = runningList(makerAppNames);

export const inviteOtherAppsText = `Войдите этим аккаунтом в ${makerAppNames.join(" или ")} — они появятся здесь.`;

// Sessions list of the security tab.
function makerAppName(client: string): string | undefined {
  return Object.hasOwn(makerApps, client) ? makerApps[client] : undefined;
}

export function sessionClientName(client: string): string {
  if (client === "launcher") return "Лаунчер";
  return makerAppName(client) ?? client;
}

// "Где открыт вход" of the linked-apps tab.
export function linkedClientName(client: string): string {
  if (client === "launcher") return "Лаунчер Pelmoran";
  if (client === "web") return "Браузер";
  return makerAppName(client) ?? client;
}

const howLabels: Readonly<Record<string, string>> = {
  created: "аккаунт перенесён в Pelmoran ID",
  email: "связан по почте",
  known: "связан",
  login: "вход через Pelmoran ID",
};

export function howLabel(how: string): string {
  return Object.hasOwn(howLabels, how) ? howLabels[how] : how;
}
