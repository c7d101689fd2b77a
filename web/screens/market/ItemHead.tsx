// The head card of an item page: picture, badges, name, game, description, trade rules and the
// buy box beside them.
import type { ReactNode } from "react";
import { useNavigate } from "react-router";

import type { MarketItem } from "../../core/api";
import { ItemIcon, RarityBadge, itemTypeLabel } from "../economy";

export function ItemHead({ item, children }: { item: MarketItem; children: ReactNode }) {
  const navigate = useNavigate();
  return (
    <div className="card market-head">
      <ItemIcon def={item} size={180} />
      <div className="col grow">
        <div className="row wrap gap-s">
          <RarityBadge rarity={item.rarity} />
          <span className="badge">{itemTypeLabel(item.type)}</span>
          {(item.tags ?? []).map((tag) => (
            <span key={tag} className="badge">
              {tag}
            </span>
          ))}
        </div>
        <h1>{item.name}</h1>
        {item.game ? (
          <div>
            <button type="button" className="link-btn" onClick={() => navigate(`/games/${item.game!.slug}`)}>
              {item.game.title}
            </button>
          </div>
        ) : null}
        {item.description ? <p className="muted market-description">{item.description}</p> : null}
        <div className="small faint">
          {`${item.tradable ? "Можно обменивать" : "Нельзя обменивать"} · ${
            item.marketable ? "можно продавать" : "нельзя продавать"
          }`}
        </div>
      </div>
      {children}
    </div>
  );
}
