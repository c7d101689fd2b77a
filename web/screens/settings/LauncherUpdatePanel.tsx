import { ConnectionStore } from "../../core/connectionStore";
import { launcherUpdater } from "../../core/update";
import { LauncherUpdateCard } from "./LauncherUpdateCard";

// The settings card; `version` is what app_info gave, absent until it answered.
export function LauncherUpdatePanel({ version }: { version?: string | null }) {
  const connected = ConnectionStore((state) => state.connected);
  return <LauncherUpdateCard launcher={launcherUpdater} version={version} connected={connected} />;
}
