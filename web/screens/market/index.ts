export { MarketScreen, marketSorts } from "./MarketScreen";
export { MarketItemScreen } from "./MarketItemScreen";
export { MyMarketScreen } from "./MyMarketScreen";
