export { AccountScreen } from "./AccountScreen";
export { AccountProfileTab } from "./AccountProfileTab";
export { AccountPrivacyTab } from "./AccountPrivacyTab";
export { AccountSecurityTab } from "./AccountSecurityTab";
export { AccountLinkedAppsTab } from "./AccountLinkedAppsTab";
export { AccountInviteTab } from "./AccountInviteTab";
export { profileCountries } from "./names";
