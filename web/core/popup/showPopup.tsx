import { Avatar } from "../../ui/Avatar";
import { toast } from "../../ui/toast";
import { GamesStore } from "../games";
import { inApp, nativeCommands } from "../native";
import type { PopupCard } from "./card";

function gameRunning(): boolean {
  return Object.values(GamesStore.getState().running).some((running) => running === true);
}

// Sends a card to the notification window (a toast in the browser preview). Whether notifications
// are wanted and whether the main window has the focus is the caller's decision; a running game
// always silences it. Never fails to the caller: a card that cannot be shown is lost.
export function showPopup(card: PopupCard): void {
  try {
    if (gameRunning()) return;
    if (!inApp) {
      const text = card.kind === "game" ? `сейчас играет в ${card.body}` : card.body;
      toast.withIcon(<Avatar size={36} name={card.title} src={card.avatar_url} />, card.title, text);
      return;
    }
    nativeCommands.popup(card).catch(() => {});
  } catch {
    // The card is lost, as when the notification window is missing.
  }
}
