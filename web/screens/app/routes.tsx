import type { ReactElement } from "react";
import { Navigate, Route, Routes } from "react-router";

import { AccountScreen } from "../account";
import { FriendsScreen } from "../friends";
import { GameScreen } from "../game";
import { HomeScreen, LibraryScreen } from "../home";
import { InventoryScreen } from "../inventory";
import { MarketItemScreen, MarketScreen, MyMarketScreen } from "../market";
import { MessagesScreen } from "../messages";
import { NewsScreen, StreamsScreen } from "../news";
import { ProfileScreen } from "../profile";
import { sections } from "../sections";
import { SettingsScreen } from "../settings";
import { NewTradeScreen, TradesScreen } from "../trades";
import { WalletScreen } from "../wallet";

export interface RouteEntry {
  path: string;
  // The screen component the path shows (with its variant where one screen serves several paths).
  screen: string;
  element: ReactElement;
}

// Each path matches only as a whole; parameters are single segments.
export const routeTable: readonly RouteEntry[] = [
  { path: sections.store.route, screen: "HomeScreen", element: <HomeScreen /> },
  { path: sections.library.route, screen: "LibraryScreen", element: <LibraryScreen /> },
  { path: "/games/:slug", screen: "GameScreen", element: <GameScreen /> },
  { path: sections.friends.route, screen: "FriendsScreen", element: <FriendsScreen /> },
  { path: sections.messages.route, screen: "MessagesScreen", element: <MessagesScreen /> },
  { path: "/messages/:userId", screen: "MessagesScreen", element: <MessagesScreen /> },
  { path: sections.news.route, screen: "NewsScreen", element: <NewsScreen /> },
  { path: "/news/:slug", screen: "NewsScreen", element: <NewsScreen /> },
  { path: sections.streams.route, screen: "StreamsScreen", element: <StreamsScreen /> },
  { path: sections.settings.route, screen: "SettingsScreen", element: <SettingsScreen /> },
  { path: sections.account.route, screen: "AccountScreen", element: <AccountScreen /> },
  { path: "/u/:username", screen: "ProfileScreen", element: <ProfileScreen /> },
  { path: "/u/:username/inventory", screen: "InventoryScreen", element: <InventoryScreen /> },
  { path: sections.market.route, screen: "MarketScreen", element: <MarketScreen /> },
  { path: "/market/my", screen: "MyMarketScreen", element: <MyMarketScreen /> },
  { path: "/market/item/:id", screen: "MarketItemScreen", element: <MarketItemScreen /> },
  { path: sections.inventory.route, screen: "InventoryScreen", element: <InventoryScreen /> },
  { path: sections.wallet.route, screen: "WalletScreen", element: <WalletScreen /> },
  { path: sections.trades.route, screen: "TradesScreen", element: <TradesScreen /> },
  { path: "/trades/new", screen: "NewTradeScreen", element: <NewTradeScreen /> },
  { path: "/trades/new/:username", screen: "NewTradeScreen", element: <NewTradeScreen /> },
];

/** The route view of the signed-in shell; an unknown path falls back to `/` in place. */
export function AppRoutes() {
  return (
    <Routes>
      {routeTable.map((r) => (
        <Route key={r.path} path={r.path} element={r.element} />
      ))}
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
