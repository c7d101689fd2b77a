export { FriendsScreen } from "./FriendsScreen";
export { AddFriendDialog } from "./AddFriendDialog";
export { FriendRow, presenceLine } from "./FriendRow";
export { friendRequestsQuery, friendsQuery, invalidateFriendQueries } from "./queries";
