export { InventoryScreen } from "./InventoryScreen";
export { groupItems, inventoryGames } from "./groups";
export type { ItemGroup } from "./groups";
