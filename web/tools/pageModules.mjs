// The page's modules as the TypeScript compiler reads and resolves them: each file's imports (with
// whether they exist at run time), the files each window loads, and the string literals a file
// holds. Shared by the import-direction test and by the native grants check (page-calls.mjs).
// Every specifier goes through the compiler's resolver with the page's tsconfig.json, path
// aliases included; a specifier it cannot place is an error, never a package taken on trust.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { isBuiltin } from "node:module";
import { dirname, join, relative, resolve, sep } from "node:path";
import ts from "typescript";

export const web = resolve(dirname(new URL(import.meta.url).pathname), "..");

// The windows and the module each one's page starts from (index.html and notify.html).
export const windowEntries = { main: "screens/main.tsx", notify: "notify/main.tsx" };

export function parse(file, text = readFileSync(file, "utf8")) {
  const kind = /\.tsx$/.test(file)
    ? ts.ScriptKind.TSX
    : /\.jsx$/.test(file)
      ? ts.ScriptKind.JSX
      : /\.[cm]?js$/.test(file)
        ? ts.ScriptKind.JS
        : ts.ScriptKind.TS;
  return ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
}

const line = (source, node) => source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
const literal = (node) => node && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node));
const mockCalls = new Set(["mock", "doMock", "importActual", "importMock", "unmock", "doUnmock"]);

/** Every module a file names: {specifier, runtime, line}; and {unfollowed, line} where no check can
 *  follow the import: a dynamic import whose target is not written out, and the bundler's
 *  `import.meta.glob`, which loads whatever files match a pattern at build time. */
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
      else found.push({ unfollowed: "a module named at run time", line: line(source, node) });
    } else if (
      ts.isCallExpression(node) &&
      ts.isPropertyAccessExpression(node.expression) &&
      ts.isMetaProperty(node.expression.expression) &&
      node.expression.expression.keywordToken === ts.SyntaxKind.ImportKeyword &&
      node.expression.name.text.startsWith("glob")
    ) {
      found.push({ unfollowed: "modules by a pattern (import.meta.glob)", line: line(source, node) });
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

const declaration = /\.d\.([cm]?)ts$/;
const isFile = (path) => statSync(path, { throwIfNoEntry: false })?.isFile() ?? false;

// Whether Node finds a package of that name from `from`: node_modules of each folder up to the root.
function packageFound(from, name) {
  for (let dir = dirname(from); ; dir = dirname(dir)) {
    if (isFile(join(dir, "node_modules", name, "package.json"))) return true;
    if (dirname(dir) === dir) return false;
  }
}

/** The resolver of a page whose tsconfig.json is in `root`: (from, specifier) gives the file the
 *  specifier names as the compiler resolves it (path aliases included), or null for a package. A
 *  declaration file of the page stands for the script beside it, which is what runs. A style sheet
 *  or an asset, which the compiler does not resolve, is found as the bundler finds it: beside the
 *  file, or through the same path alias. A specifier that names nothing throws. */
export function pageResolver(root) {
  const config = ts.readConfigFile(join(root, "tsconfig.json"), ts.sys.readFile);
  const options = ts.parseJsonConfigFileContent(config.config, ts.sys, root).options;
  const host = ts.createCompilerHost(options);

  // What a specifier may stand for where the compiler found nothing: itself beside the file, and
  // each path pattern of the tsconfig it matches.
  const candidates = (from, specifier) => {
    if (specifier.startsWith(".") || specifier.startsWith("/")) return [resolve(dirname(from), specifier)];
    const base = options.baseUrl ?? options.pathsBasePath ?? root;
    const found = options.baseUrl ? [resolve(options.baseUrl, specifier)] : [];
    for (const [pattern, targets] of Object.entries(options.paths ?? {})) {
      const star = pattern.indexOf("*");
      const [head, tail] = star < 0 ? [pattern, ""] : [pattern.slice(0, star), pattern.slice(star + 1)];
      const matches = star < 0 ? specifier === pattern : specifier.startsWith(head) && specifier.endsWith(tail);
      if (!matches) continue;
      const hole = star < 0 ? "" : specifier.slice(head.length, specifier.length - tail.length);
      for (const target of targets) found.push(resolve(base, target.replace("*", hole)));
    }
    return found;
  };

  return (from, specifier) => {
    const { resolvedModule } = ts.resolveModuleName(specifier, from, options, host);
    if (resolvedModule) {
      const file = resolve(resolvedModule.resolvedFileName);
      if (resolvedModule.isExternalLibraryImport || file.split(sep).includes("node_modules")) return null;
      const runs = file.replace(declaration, ".$1js");
      return declaration.test(file) && isFile(runs) ? runs : file;
    }
    const file = candidates(from, specifier).find(isFile);
    if (file) return file;
    if (isBuiltin(specifier)) return null;
    const name = /^(@[^/]+\/)?[^./@][^/]*/.exec(specifier)?.[0];
    if (name && packageFound(from, name)) return null;
    throw new Error(`${relative(root, from)} imports ${specifier}, which names no file`);
  };
}

/** The file a specifier of the page names, or null for a package (pageResolver). */
export const resolveImport = pageResolver(web);

const script = /\.[cm]?[jt]sx?$/;
// What the tools leave in web/ (built pages, installed packages, test reports): not the page's code.
const notSources = new Set(["node_modules", "dist", "test-results"]);

/** Every script file under `dir` but declarations: the page's, its tests' and its tools'. */
export function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (notSources.has(name)) return [];
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return script.test(name) && !declaration.test(name) ? [path] : [];
  });
}

/** The files a window's page loads: its entry and everything reachable by imports that exist at
 *  run time, lazy ones included. */
export function filesOfWindow(window) {
  const seen = new Set();
  const todo = [join(web, windowEntries[window])];
  while (todo.length > 0) {
    const file = todo.pop();
    if (seen.has(file) || !script.test(file) || declaration.test(file)) continue;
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
