export {
  buyerPays,
  defaultFees,
  formatRub,
  formatRubInput,
  formatSignedRub,
  marketFees,
  minPrice,
  parseRub,
  sellerNet,
} from "./money";
export type { FeePair } from "./money";
export { itemTypeLabel, itemTypeLabels, rarities, rarityOf } from "./items";
export type { Rarity } from "./items";
export { ItemIcon, ItemTile, RarityBadge } from "./ItemVisuals";
export type { ItemIconProps, ItemTileProps } from "./ItemVisuals";
export { bestForeignOrder, canSell } from "./selling";
export { useWallet } from "./useWallet";
export { useWithdrawListing } from "./useWithdrawListing";
export { SellDialog } from "./SellDialog";
export { BuyOrderDialog } from "./BuyOrderDialog";
export { PriceHistoryChart } from "./PriceHistoryChart";
