import { Download } from "lucide-react";

import { formatBytes, formatSpeed } from "../../core/format";
import { GamesStore, type SlugMap } from "../../core/games";
import type { InstallProgress } from "../../core/native";
import { ProgressBar } from "../../ui";

// The installs still under way, in the order their slugs first reported.
export function activeInstalls(
  progress: SlugMap<InstallProgress | null | undefined>,
  order: readonly string[],
): Array<[string, InstallProgress]> {
  return order
    .map((slug): [string, InstallProgress | null | undefined] => [
      slug,
      Object.hasOwn(progress, slug) ? progress[slug] : undefined,
    ])
    .filter((entry): entry is [string, InstallProgress] => !!entry[1] && entry[1].phase !== "done");
}

export function installFraction(p: InstallProgress): number {
  if (p.phase === "downloading" && p.download_total_bytes !== 0) return p.downloaded_bytes / p.download_total_bytes;
  if (p.total_files !== 0) return p.checked_files / p.total_files;
  return 0;
}

/** The sidebar's box for the first running install; several installs show only the first. */
export function DownloadWidget() {
  const progress = GamesStore((s) => s.progress);
  const order = GamesStore((s) => s.progressOrder);
  const first = activeInstalls(progress, order)[0];
  if (!first) return null;
  const [slug, p] = first;
  const fraction = installFraction(p);
  return (
    <div className="download-box">
      <div className="row gap-s">
        <Download size={14} className="download-box-icon" />
        <span className="grow ellipsis">{slug}</span>
        <span className="faint small">{Math.round(fraction * 100)}%</span>
      </div>
      <ProgressBar value={fraction} />
      {p.phase === "downloading" ? (
        <div className="faint small">
          {formatBytes(p.downloaded_bytes)} из {formatBytes(p.download_total_bytes)} · {formatSpeed(p.bytes_per_sec)}
        </div>
      ) : null}
    </div>
  );
}
