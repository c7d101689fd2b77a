// Types of pageModules.mjs for the page's own tests.
import type { SourceFile } from "typescript-api";

export interface Import {
  specifier?: string;
  runtime?: boolean; // false for a type-only import and for a test's module mock
  computed?: boolean; // a dynamic import whose module is put together at run time
  line: number;
}

export const web: string;
export const windowEntries: Record<string, string>;
export function parse(file: string, text?: string): SourceFile;
export function imports(source: SourceFile): Import[];
export function resolveImport(from: string, specifier: string): string | null;
export function sourceFiles(dir: string): string[];
export function filesOfWindow(window: string): Set<string>;
