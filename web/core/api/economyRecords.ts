// Records of the platform's economy: inventory, wallet, market and trades.
// Money is in integer kopecks; times are texts for the date parser; a member that may be
// null may also be absent.
import type { UserSummary } from "./records";

export interface ItemGame {
  slug: string;
  title: string;
}

// One item definition, shared by all copies; its id is also the market's item key.
export interface ItemDef {
  id: string;
  name: string;
  description?: string | null;
  // "profile_background" can become the profile background; "consumable" is used in the game.
  type: string;
  // A rarity key; one the page does not know is drawn as "common".
  rarity: string;
  icon_url?: string | null;
  // Falls back to `icon_url` where a large picture is wanted.
  image_url?: string | null;
  game?: ItemGame | null;
  tradable: boolean;
  marketable: boolean;
  tags: string[];
}

// One copy owned by a player.
export interface InventoryItem {
  id: string;
  def: ItemDef;
  // Set while this copy is on sale.
  listing_id?: string | null;
  // While set, the copy is offered neither for sale nor for trade.
  tradable_after?: string | null;
  acquired_at: string;
}

export interface Wallet {
  // Kopecks the player can spend.
  balance: number;
  // Kopecks reserved for open buy orders.
  held: number;
}

export interface WalletEntry {
  id: string;
  kind: string;
  note?: string | null;
  // Positive for money in, negative for money out.
  amount: number;
  balance_after: number;
  created_at: string;
}

export interface MarketEntry extends ItemDef {
  // Cheapest listing; null when nothing is listed.
  lowest_price?: number | null;
  // Count of listings.
  listings: number;
}

// Answer of `market.items`.
export interface MarketItemsPage {
  items: MarketEntry[];
}

export interface Listing {
  id: string;
  // What the buyer pays.
  price: number;
  seller: UserSummary;
  created_at: string;
}

// The buy orders at one price, summed.
export interface BuyOrderLevel {
  price: number;
  quantity: number;
}

// One of the player's own open buy orders.
export interface OwnOrder {
  id: string;
  price: number;
  quantity: number;
  filled: number;
}

// One day of sales.
export interface PricePoint {
  day: string;
  // Median sale price of the day.
  median: number;
  volume: number;
}

export interface MarketMine {
  // The player's own copies of this item.
  items: string[];
  orders: OwnOrder[];
}

// Fees in whole percent.
export interface MarketFees {
  platform_percent: number;
  game_percent: number;
}

// Answer of `market.item`.
export interface MarketItem extends ItemDef {
  listings_count: number;
  // Cheapest first.
  listings: Listing[];
  // Best price first.
  buy_orders: BuyOrderLevel[];
  // Daily points of the last 30 days, oldest first.
  history: PricePoint[];
  mine?: MarketMine | null;
  fees: MarketFees;
}

export interface MyListing {
  id: string;
  def: ItemDef;
  price: number;
  seller_receives: number;
  created_at: string;
}

export interface MyOrder {
  id: string;
  def: ItemDef;
  // Per copy.
  price: number;
  quantity: number;
  filled: number;
}

export interface MarketDeal {
  id: string;
  def: ItemDef;
  // "sold" for a sale of the player's; any other value is a purchase.
  side: string;
  // What the buyer paid.
  price: number;
  seller_receives: number;
  created_at: string;
}

// Answer of `market.my`.
export interface MyMarket {
  listings: MyListing[];
  orders: MyOrder[];
  history: MarketDeal[];
}

export type MarketSort = "popular" | "price_asc" | "price_desc" | "newest" | "name";

// Filters of the market list; an empty search, no game or no rarity means "any".
export interface MarketQuery {
  q?: string | null;
  game?: string | null;
  rarity?: string | null;
  sort: MarketSort;
}

// Answer of `market.list`.
export interface ListResult {
  // "sold" when a buy order took the copy at once; anything else: listed.
  status: string;
  seller_receives: number;
}

// Answer of `market.order`.
export interface OrderResult {
  // Copies bought at once.
  filled: number;
  // "filled" when every copy was bought at once.
  status: string;
}

// Answer of `market.sellNow`.
export interface SellNowResult {
  price: number;
}

export type TradeStatus = "pending" | "accepted" | "declined" | "cancelled" | "invalid";

// An offer between two friends.
export interface Trade {
  id: string;
  status: TradeStatus;
  // The viewer is the recipient.
  incoming: boolean;
  sender: UserSummary;
  recipient: UserSummary;
  // The sender's copies offered.
  give: InventoryItem[];
  // The recipient's copies asked for.
  take: InventoryItem[];
  message: string;
  created_at: string;
}

// Answer of `trades.list`.
export interface TradeList {
  incoming: Trade[];
  outgoing: Trade[];
  history: Trade[];
}

// What `trades.create` sends.
export interface TradeOffer {
  to_user_id: string;
  // The player's copies; empty when asking for a gift.
  give: string[];
  // The friend's copies; empty for a gift.
  take: string[];
  // May be empty; at most 300 characters.
  message: string;
}
