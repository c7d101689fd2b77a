import type { ReactElement } from "react";
import { Navigate, Route, Routes } from "react-router";

import { SettingsScreen } from "../settings";
import { NotBuiltScreen } from "./NotBuiltScreen";

export interface RouteEntry {
  path: string;
  // The screen component the path shows (with its variant where one screen serves several paths).
  screen: string;
  element: ReactElement;
}

const pending = (screen: string): ReactElement => <NotBuiltScreen name={screen} />;

// Each path matches only as a whole; parameters are single segments.
export const routeTable: readonly RouteEntry[] = [
  { path: "/", screen: "HomeScreen", element: pending("HomeScreen") },
  { path: "/library", screen: "LibraryScreen", element: pending("LibraryScreen") },
  { path: "/games/:slug", screen: "GameScreen", element: pending("GameScreen") },
  { path: "/friends", screen: "FriendsScreen", element: pending("FriendsScreen") },
  { path: "/messages", screen: "MessagesScreen", element: pending("MessagesScreen") },
  { path: "/messages/:userId", screen: "MessagesScreen", element: pending("MessagesScreen") },
  { path: "/news", screen: "NewsScreen", element: pending("NewsScreen") },
  { path: "/news/:slug", screen: "NewsScreen", element: pending("NewsScreen") },
  { path: "/streams", screen: "StreamsScreen", element: pending("StreamsScreen") },
  { path: "/settings", screen: "SettingsScreen", element: <SettingsScreen /> },
  { path: "/account", screen: "AccountScreen", element: pending("AccountScreen") },
  { path: "/u/:username", screen: "ProfileScreen", element: pending("ProfileScreen") },
  { path: "/u/:username/inventory", screen: "InventoryScreen", element: pending("InventoryScreen") },
  { path: "/market", screen: "MarketScreen", element: pending("MarketScreen") },
  { path: "/market/my", screen: "MyMarketScreen", element: pending("MyMarketScreen") },
  { path: "/market/item/:id", screen: "MarketItemScreen", element: pending("MarketItemScreen") },
  { path: "/inventory", screen: "InventoryScreen", element: pending("InventoryScreen") },
  { path: "/wallet", screen: "WalletScreen", element: pending("WalletScreen") },
  { path: "/trades", screen: "TradesScreen", element: pending("TradesScreen") },
  { path: "/trades/new", screen: "NewTradeScreen", element: pending("NewTradeScreen") },
  { path: "/trades/new/:username", screen: "NewTradeScreen", element: pending("NewTradeScreen") },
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
