export { HomeScreen } from "./HomeScreen";
export { LibraryScreen } from "./LibraryScreen";
export { ContinueTile } from "./ContinueTile";
export { FriendsOnlineTile } from "./FriendsOnlineTile";
export { storeBadges } from "./storeBadges";
export { friendStatusLine, greeting, pluralRu } from "./text";
