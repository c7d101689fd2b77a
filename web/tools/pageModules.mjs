// The page's modules as the TypeScript compiler reads and resolves them: each file's imports (with
// whether they exist at run time), the files each window loads, and the string literals a file
// holds. Shared by the import-direction test and by the native grants check (page-calls.mjs).
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript-api";

export const web = resolve(dirname(new URL(import.meta.url).pathname), "..");

// The windows and the module each one's page starts from (index.html and notify.html).
export const windowEntries = { main: "screens/main.tsx", notify: "notify/main.tsx" };

const options = (() => {
  const config = ts.readConfigFile(join(web, "tsconfig.json"), ts.sys.readFile);
  return ts.parseJsonConfigFileContent(config.config, ts.sys, web).options;
})();
const resolutionHost = ts.createCompilerHost(options);

export function parse(file, text = readFileSync(file, "utf8")) {
  const kind = /\.tsx$/.test(file) ? ts.ScriptKind.TSX : /\.m?js$/.test(file) ? ts.ScriptKind.JS : ts.ScriptKind.TS;
  return ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
}

const line = (source, node) => source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
const literal = (node) => node && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node));
const mockCalls = new Set(["mock", "doMock", "importActual", "importMock", "unmock", "doUnmock"]);

/** Every module a file names: {specifier, runtime, line}, and {computed, line} for a dynamic
 *  import whose target is not written out (the resolver cannot follow it, so neither can a check). */
export function imports(source) {
  const found = [];
  const visit = (node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) {
      let typeOnly = node.isTypeOnly ?? node.importClause?.isTypeOnly ?? false;
      const clause = node.importClause;
      if (!typeOnly && clause && !clause.name && clause.namedBindings && ts.isNamedImports(clause.namedBindings)) {
        const elements = clause.namedBindings.elements;
        typeOnly = elements.length > 0 && elements.every((e) => e.isTypeOnly);
      }
      if (!typeOnly && ts.isExportDeclaration(node) && node.exportClause && ts.isNamedExports(node.exportClause)) {
        const elements = node.exportClause.elements;
        typeOnly = elements.length > 0 && elements.every((e) => e.isTypeOnly);
      }
      found.push({ specifier: node.moduleSpecifier.text, runtime: !typeOnly, line: line(source, node) });
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const [target] = node.arguments;
      if (literal(target)) found.push({ specifier: target.text, runtime: true, line: line(source, node) });
      else found.push({ computed: true, line: line(source, node) });
    } else if (
      ts.isCallExpression(node) &&
      ts.isPropertyAccessExpression(node.expression) &&
      ts.isIdentifier(node.expression.expression) &&
      node.expression.expression.text === "vi" &&
      mockCalls.has(node.expression.name.text) &&
      literal(node.arguments[0])
    ) {
      found.push({ specifier: node.arguments[0].text, runtime: false, line: line(source, node) });
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument) && literal(node.argument.literal)) {
      found.push({ specifier: node.argument.literal.text, runtime: false, line: line(source, node) });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

/** The file a specifier names, as the compiler resolves it from `from`; null for a package. */
export function resolveImport(from, specifier) {
  if (!specifier.startsWith(".") && !specifier.startsWith("/")) return null;
  const { resolvedModule } = ts.resolveModuleName(specifier, from, options, resolutionHost);
  if (resolvedModule && !resolvedModule.isExternalLibraryImport) return resolvedModule.resolvedFileName;
  // A style sheet or an asset: the bundler's, a file all the same.
  const path = resolve(dirname(from), specifier);
  if (statSync(path, { throwIfNoEntry: false })?.isFile()) return path;
  throw new Error(`${relative(web, from)} imports ${specifier}, which names no file`);
}

export function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (name === "node_modules") return [];
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(tsx?|m?js)$/.test(name) && !name.endsWith(".d.ts") && !name.endsWith(".d.mts") ? [path] : [];
  });
}

/** The files a window's page loads: its entry and everything reachable by imports that exist at
 *  run time, lazy ones included. */
export function filesOfWindow(window) {
  const seen = new Set();
  const todo = [join(web, windowEntries[window])];
  while (todo.length > 0) {
    const file = todo.pop();
    if (seen.has(file) || !/\.(tsx?|m?js)$/.test(file)) continue;
    seen.add(file);
    for (const i of imports(parse(file))) {
      if (i.runtime) {
        const target = resolveImport(file, i.specifier);
        if (target) todo.push(target);
      }
    }
  }
  return seen;
}

/** The string literals of a file that start with `prefix`, with their lines, and the places where
 *  such a string is put together at run time (a template with `prefix` before its first hole). */
export function literalsStartingWith(source, prefix) {
  const found = [];
  const visit = (node) => {
    if (literal(node) && node.text.startsWith(prefix)) found.push({ text: node.text, line: line(source, node) });
    else if (ts.isTemplateExpression(node) && node.head.text.startsWith(prefix)) {
      found.push({ computed: node.getText(source), line: line(source, node) });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

/** Calls of `callee` whose first argument is not written out as a string. */
export function unwrittenCalls(source, callee) {
  const found = [];
  const visit = (node) => {
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === callee) {
      const [first] = node.arguments;
      if (!literal(first)) found.push({ computed: first ? first.getText(source) : "", line: line(source, node) });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}
