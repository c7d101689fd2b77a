// A scrolling card of the copies that may be traded, each toggled in or out of the offer.
import type { InventoryItem } from "../../core/api";
import { LoadFailedState, type FailedLoad } from "../../ui";
import { ItemTile } from "../economy";

/** Only tradable copies that are neither on the market nor trade-locked can be offered. */
export function isTradable(item: InventoryItem): boolean {
  return item.def.tradable && !item.listing_id && !item.tradable_after;
}

export interface TradeItemPickerProps {
  title: string;
  items: readonly InventoryItem[];
  picked: ReadonlySet<string>;
  toggle: (id: string) => void;
  /** The inventory could not be loaded: said so, rather than that nothing can be traded. */
  failed?: FailedLoad | null;
}

export function TradeItemPicker({ title, items, picked, toggle, failed = null }: TradeItemPickerProps) {
  const eligible = items.filter(isTradable);
  const count = eligible.filter((item) => picked.has(item.id)).length;
  return (
    <section className="card col gap-l item-picker" aria-label={title}>
      <div className="row between">
        <h3>{title}</h3>
        <span className="small faint">выбрано {count}</span>
      </div>
      {failed ? (
        <LoadFailedState title="Не удалось загрузить предметы" failed={failed} compact />
      ) : eligible.length > 0 ? (
        <div className="item-grid compact">
          {eligible.map((item) => (
            <ItemTile key={item.id} def={item.def} active={picked.has(item.id)} onClick={() => toggle(item.id)} />
          ))}
        </div>
      ) : (
        <div className="small faint">Нет предметов, которые можно обменять.</div>
      )}
    </section>
  );
}
