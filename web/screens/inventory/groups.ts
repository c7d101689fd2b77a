// How an inventory list is shown: copies grouped by definition, and the games they come from.
import type { InventoryItem, ItemGame } from "../../core/api";

export interface ItemGroup {
  // The definition id.
  key: string;
  // The copies of that definition, in the order received.
  items: InventoryItem[];
}

/** One group per definition, ordered by where the definition first occurs. */
export function groupItems(items: readonly InventoryItem[]): ItemGroup[] {
  const groups = new Map<string, ItemGroup>();
  for (const item of items) {
    const group = groups.get(item.def.id);
    if (group) group.items.push(item);
    else groups.set(item.def.id, { key: item.def.id, items: [item] });
  }
  return [...groups.values()];
}

/** The distinct games of the copies in order of first occurrence; a later copy's title wins. */
export function inventoryGames(items: readonly InventoryItem[]): ItemGame[] {
  const games = new Map<string, string>();
  for (const item of items) {
    const game = item.def.game;
    // A Map keeps the first insertion's place when a key is set again.
    if (game) games.set(game.slug, game.title);
  }
  return [...games].map(([slug, title]) => ({ slug, title }));
}
