// The item vocabulary: rarities and item types with their display labels.

export interface Rarity {
  key: string;
  label: string;
  color: string;
}

// The order here is the order of every rarity list on the page.
export const rarities: readonly Rarity[] = [
  { key: "common", label: "Обычный", color: "#a9a8bd" },
  { key: "uncommon", label: "Необычный", color: "#6fd3ff" },
  { key: "rare", label: "Редкий", color: "#9d85ff" },
  { key: "epic", label: "Эпический", color: "#ff7ad9" },
  { key: "legendary", label: "Легендарный", color: "#ffc95c" },
];

/** The rarity row of a key; a key the page does not know is drawn as common. */
export function rarityOf(key: string | null | undefined): Rarity {
  return rarities.find((r) => r.key === key) ?? rarities[0];
}

export const itemTypeLabels: Readonly<Record<string, string>> = {
  cosmetic: "Внешний вид",
  consumable: "Расходуемый",
  collectible: "Коллекционный",
  profile_background: "Фон профиля",
};

export function itemTypeLabel(type: string | null | undefined): string {
  return type && Object.hasOwn(itemTypeLabels, type) ? itemTypeLabels[type] : "";
}
