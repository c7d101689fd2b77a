import { ConnectionStore } from "../live";
import { LauncherUpdateCard } from "./LauncherUpdateCard";
import { launcherUpdater } from "./launcher";

// The settings card; `version` is what app_info gave, absent until it answered.
export function LauncherUpdatePanel({ version }: { version?: string | null }) {
  const connected = ConnectionStore((state) => state.connected);
  return <LauncherUpdateCard launcher={launcherUpdater} version={version} connected={connected} />;
}
