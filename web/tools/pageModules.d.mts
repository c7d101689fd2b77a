// Types of pageModules.mjs for the page's own tests.
import type { SourceFile } from "typescript";

export interface Import {
  specifier?: string;
  runtime?: boolean; // false for a type-only import and for a test's module mock
  unfollowed?: string; // what no check can follow: a module named at run time, import.meta.glob
  line: number;
}

export const web: string;
export const windowEntries: Record<string, string>;
export function parse(file: string, text?: string): SourceFile;
export function imports(source: SourceFile): Import[];
export function pageResolver(root: string): (from: string, specifier: string) => string | null;
export function resolveImport(from: string, specifier: string): string | null;
export function sourceFiles(dir: string): string[];
export function filesOfWindow(window: string): Set<string>;
