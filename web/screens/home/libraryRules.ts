// What a library tile shows for a game, from the library entry and the installed record.
import type { Branch, LibraryGame } from "../../core/api";
import type { InstalledGame } from "../../core/native";

// The store's maps are keyed by slug; a slug never finds an inherited member.
export function entry<T>(map: Readonly<Record<string, T>>, slug: string): T | undefined {
  return Object.hasOwn(map, slug) ? map[slug] : undefined;
}

// Versions only: a rebuilt build with the same version is not an update on this screen.
export function hasUpdate(game: Pick<LibraryGame, "branches">, record: InstalledGame | undefined): boolean {
  if (!record) return false;
  const build = game.branches.find((b) => b.name === record.branch)?.build;
  return build != null && build.version !== record.version;
}

// The library installs the platform's default line, not the branch remembered for the game page.
export function installBranch(game: Pick<LibraryGame, "branches">, record: InstalledGame | undefined): string | null {
  if (record) return record.branch;
  const withBuild = (b: Branch) => b.build != null;
  const stable = game.branches.find((b) => b.name === "stable" && withBuild(b));
  return (stable ?? game.branches.find(withBuild))?.name ?? null;
}
