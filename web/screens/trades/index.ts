export { TradesScreen } from "./TradesScreen";
export { NewTradeScreen } from "./NewTradeScreen";
export { TradeCard, TradeItems, tradeStatusLabel, tradeStatusLabels } from "./TradeCard";
export type { TradeStatusLabel } from "./TradeCard";
export { TradeItemPicker, isTradable } from "./TradeItemPicker";
export type { TradeItemPickerProps } from "./TradeItemPicker";
