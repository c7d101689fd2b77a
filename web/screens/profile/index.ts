export { ProfileScreen } from "./ProfileScreen";
export { ProfileComments } from "./ProfileComments";
export { LevelRing, ProfileAchievement, ProfileBadgeRow, RecentGameRow, profileBadgeStyles } from "./parts";
export { countryName } from "./countryName";
