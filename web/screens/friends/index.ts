export { FriendsScreen } from "./FriendsScreen";
export { AddFriendDialog } from "./AddFriendDialog";
export { FriendRow, presenceLine } from "./FriendRow";
