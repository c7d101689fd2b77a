export { AppRoot } from "./AppRoot";
export { Root } from "./Root";
export { Shell, NavItem, PageContainer } from "./Shell";
export type { NavItemProps } from "./Shell";
export { TitleBar } from "./TitleBar";
export { DownloadWidget } from "./DownloadWidget";
export { LauncherUpdateBanner } from "./LauncherUpdateBanner";
export { AppRoutes, routeTable } from "./routes";
