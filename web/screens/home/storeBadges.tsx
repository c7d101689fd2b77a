import { Users } from "lucide-react";

import type { GameSummary } from "../../core/api";
import { formatPrice } from "../../core/format";

/** The badges of a catalogue game: in the library or its price, and online play. */
export function storeBadges(game: Pick<GameSummary, "owned" | "price_kopecks" | "is_free" | "multiplayer">) {
  return (
    <>
      {game.owned ? (
        <span className="badge green">В библиотеке</span>
      ) : (
        <span className="badge accent">{formatPrice(game.price_kopecks, game.is_free)}</span>
      )}
      {game.multiplayer ? (
        <span className="badge cyan">
          <Users size={12} aria-hidden="true" />
          Онлайн
        </span>
      ) : null}
    </>
  );
}
