// One query-options factory per resource: each gives the key of the page's key table together with
// the call that fills it, so no screen pairs a key with a fetch of its own.
export { invalidateKey, queryKeys } from "./queryKeys";
export { appInfoQuery, limitsQuery, providersQuery } from "./app";
export {
  eventsAllQuery,
  eventsQuery,
  newsAllQuery,
  newsGameQuery,
  newsHomeQuery,
  newsItemQuery,
  streamsQuery,
} from "./content";
export { friendRequestsQuery, friendsQuery, invalidateFriendQueries } from "./friends";
export { gameQuery, gamesQuery, libraryQuery } from "./games";
export { inventoryQuery, userInventoryQuery } from "./inventory";
export { marketItemQuery, marketItemsQuery, marketMyQuery, type MarketFilters } from "./market";
export { appendToThread, conversationsQuery, messagesQuery } from "./messages";
export { tradesQuery } from "./trades";
export { myAppsQuery, profileCommentsQuery, profileQuery, sessionsQuery, userSearchQuery } from "./users";
export { walletHistoryQuery, walletQuery } from "./wallet";
export { applyOwnUser } from "./ownUser";
export { forgetPlayerActions, useAction, type Action, type ActionOptions } from "./useAction";
