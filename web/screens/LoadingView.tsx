import { LauncherMark } from "../ui/marks";
import { Spinner } from "../ui/Spinner";

/** What the window shows under the title bar while the session starts. */
export function LoadingView() {
  return (
    <div className="loading-view" aria-busy="true">
      <LauncherMark size={72} simple={false} />
      <Spinner size={22} />
    </div>
  );
}
