// The item visuals shared by the market, the inventory, trades and profiles. Each carries its
// rarity's class, which sets the rarity colour as `--rc` (economy.css); the styles draw edges,
// glows and dots from it. Not an inline `--rc`: WebKit keeps a few kilobytes for every element
// whose inline style declares a custom property, long after the element is gone.
import type { KeyboardEvent, ReactNode } from "react";
import { Package } from "lucide-react";

import type { ItemDef } from "../../core/api";
import { itemTypeLabel, rarityOf } from "./items";
import "./economy.css";

type ItemLook = Pick<ItemDef, "name" | "icon_url" | "rarity" | "type" | "game">;

function rarityClass(rarity: string | null | undefined): string {
  return `rarity-${rarityOf(rarity).key}`;
}

export function RarityBadge({ rarity }: { rarity: string | null | undefined }) {
  return (
    <span className={`badge rarity-badge ${rarityClass(rarity)}`}>
      <span className="rarity-dot" />
      {rarityOf(rarity).label}
    </span>
  );
}

export interface ItemIconProps {
  def: ItemLook;
  size?: number;
}

export function ItemIcon({ def, size = 96 }: ItemIconProps) {
  return (
    <div className={`item-icon ${rarityClass(def.rarity)}`} style={{ width: size, height: size }}>
      {def.icon_url ? <img src={def.icon_url} alt="" /> : <Package size={Math.round(size * 0.4)} />}
    </div>
  );
}

export interface ItemTileProps {
  def: ItemLook;
  count?: number;
  footer?: ReactNode;
  badge?: ReactNode;
  active?: boolean;
  onClick?: () => void;
}

export function ItemTile({ def, count, footer, badge, active = false, onClick }: ItemTileProps) {
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    onClick?.();
  };
  return (
    <div
      className={`${active ? "item-tile active" : "item-tile"} ${rarityClass(def.rarity)}`}
      role="button"
      tabIndex={0}
      aria-pressed={active}
      onClick={() => onClick?.()}
      onKeyDown={onKeyDown}
    >
      {count !== undefined && count > 1 ? <span className="item-count">×{count}</span> : null}
      {badge ? <span className="item-corner">{badge}</span> : null}
      <div className="item-art">
        {def.icon_url ? <img src={def.icon_url} alt="" loading="lazy" /> : <Package size={36} />}
      </div>
      <div className="item-name ellipsis" data-tip={def.name}>
        {def.name}
      </div>
      <div className="faint small ellipsis">{def.game ? def.game.title : itemTypeLabel(def.type)}</div>
      {footer ?? null}
    </div>
  );
}
