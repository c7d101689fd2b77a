// The pop-up card as both pages see it: the main page builds it, the shell hands it on untouched,
// the notification page draws it. Kept free of other imports so the notification page stays small.

export type PopupKind = "game" | "online" | "message" | "item" | "trade";

export interface PopupCard {
  kind?: PopupKind;
  // A person's display name or a notice's title; its first character is the fallback picture.
  title: string;
  // For "game" the game's title.
  body: string;
  avatar_url?: string | null;
}

// Equal to the design tokens --accent, --text-2, --accent-2, --yellow and --accent-3: the
// notification page loads no application stylesheet, so it carries the values itself.
export const popupAccents: Readonly<Record<PopupKind, string>> = {
  game: "#e5732e",
  online: "#cfc4ba",
  message: "#f08a47",
  item: "#e5a23e",
  trade: "#f4b183",
};

// A card without a kind (or with one this page does not know) looks like "online".
export function popupAccent(kind: unknown): string {
  return typeof kind === "string" && Object.hasOwn(popupAccents, kind)
    ? popupAccents[kind as PopupKind]
    : popupAccents.online;
}

// The event's payload is whatever the sender passed; anything without a text title cannot be
// drawn and is refused here rather than breaking the page.
export function readPopupCard(payload: unknown): PopupCard | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const value = payload as Record<string, unknown>;
  if (typeof value.title !== "string") return null;
  const card: PopupCard = { title: value.title, body: typeof value.body === "string" ? value.body : "" };
  if (typeof value.kind === "string" && Object.hasOwn(popupAccents, value.kind)) card.kind = value.kind as PopupKind;
  if (typeof value.avatar_url === "string" && value.avatar_url !== "") card.avatar_url = value.avatar_url;
  return card;
}
