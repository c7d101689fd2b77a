// Which branch and build the game page works with, and what the progress box says.
import type { Branch, Build, Game } from "../../core/api";
import { formatBytes, formatSpeed } from "../../core/format";
import type { InstalledGame, InstallProgress } from "../../core/native";

export interface BranchChoice {
  // The remembered or installed name, else "stable"; the game may not have it.
  name: string;
  branch: Branch | null;
  build: Build | null;
  updateAvailable: boolean;
}

// The player's remembered branch for a slug. The map comes from the settings file: only its own
// text entries count, so a slug such as "constructor" does not find the object's prototype.
export function rememberedBranch(branches: Record<string, string> | null | undefined, slug: string): string | null {
  if (!branches || !Object.hasOwn(branches, slug)) return null;
  const name = branches[slug];
  return typeof name === "string" ? name : null;
}

export function chooseBranch(
  game: Game,
  remembered: string | null,
  installed: InstalledGame | undefined,
): BranchChoice {
  const branches = game.branches ?? [];
  const name = remembered ?? installed?.branch ?? "stable";
  const branch = branches.find((b) => b.name === name) ?? branches[0] ?? null;
  const build = branch?.build ?? null;
  // Version and branch name, not build id: a rebuild with the same version is not offered here.
  const updateAvailable =
    installed !== undefined &&
    build !== null &&
    branch !== null &&
    (installed.version !== build.version || installed.branch !== branch.name);
  return { name, branch, build, updateAvailable };
}

// The build the page describes: the stable branch's, whatever the action bar has chosen.
export function stableBuild(game: Game): Build | null {
  return (game.branches ?? []).find((b) => b.name === "stable")?.build ?? null;
}

export function branchLabel(branch: Branch): string {
  const name = branch.name === "stable" ? "Стабильная" : branch.name;
  return branch.build ? `${name} (${branch.build.version})` : name;
}

export interface ProgressTexts {
  fraction: number;
  left: string;
  // Only while downloading.
  right: string | null;
}

export function progressTexts(p: InstallProgress): ProgressTexts {
  const downloading = p.phase === "downloading";
  const fraction = downloading
    ? p.downloaded_bytes / Math.max(1, p.download_total_bytes)
    : p.checked_files / Math.max(1, p.total_files);
  const remaining =
    downloading && p.bytes_per_sec > 0 ? (p.download_total_bytes - p.downloaded_bytes) / p.bytes_per_sec : 0;

  let left = "";
  if (p.phase === "checking") left = `Проверка файлов ${p.checked_files}/${p.total_files}`;
  else if (downloading) left = `Загрузка ${formatBytes(p.downloaded_bytes)} из ${formatBytes(p.download_total_bytes)}`;
  else if (p.phase === "finalizing") left = "Завершение…";
  else if (p.phase === "done") left = "Готово";

  let right: string | null = null;
  if (downloading) {
    right = formatSpeed(p.bytes_per_sec);
    if (remaining > 1) right += ` · ~${Math.ceil(remaining / 60)} мин`;
  }
  return { fraction, left, right };
}
