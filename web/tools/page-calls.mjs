// Prints, as JSON, every native plugin: key that each window's page names ({key, window, where}),
// following the imports each window's page really loads, and every place that puts a key, a
// command name or an imported module together at run time ({fault, where}), which no check could
// follow.
//
//   node web/tools/page-calls.mjs
import { relative } from "node:path";
import { pathToFileURL } from "node:url";
import ts from "typescript";
import {
  filesOfWindow,
  imports,
  literalsStartingWith,
  parse,
  unwrittenCalls,
  web,
  windowEntries,
} from "./pageModules.mjs";

const isTest = (file) => /\.test\.tsx?$|\/testing\.tsx?$/.test(file);

// A name passed on by the typed wrapper of the shell's commands is written out where it is called:
// the parameter's type is the page's list of those commands, none of them a plugin: key.
function typedCommandName(source, call) {
  const [first] = call.arguments;
  if (!first || !ts.isIdentifier(first)) return false;
  for (let node = call.parent; node; node = node.parent) {
    if (ts.isFunctionLike(node)) {
      const parameter = node.parameters.find((p) => ts.isIdentifier(p.name) && p.name.text === first.text);
      return parameter?.type?.getText(source) === "NativeCommand";
    }
  }
  return false;
}

/** The keys a file names and the names and modules it puts together, charged to `window`. */
export function callsOf(file, window, text) {
  const source = parse(file, text);
  const where = (line) => `web/${relative(web, file)}:${line}`;
  const out = [];
  for (const found of imports(source)) {
    if (found.unfollowed) out.push({ fault: `imports ${found.unfollowed}`, where: where(found.line) });
  }
  for (const found of literalsStartingWith(source, "plugin:")) {
    if (found.computed)
      out.push({ fault: `builds a plugin: key at run time (${found.computed})`, where: where(found.line) });
    else out.push({ key: found.text, window, where: where(found.line) });
  }
  const typed = new Set();
  ts.forEachChild(source, function visit(node) {
    if (ts.isCallExpression(node) && typedCommandName(source, node))
      typed.add(source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1);
    ts.forEachChild(node, visit);
  });
  for (const found of unwrittenCalls(source, "invokeNative")) {
    if (!typed.has(found.line)) {
      out.push({
        fault: `calls invokeNative with a name not written out (${found.computed})`,
        where: where(found.line),
      });
    }
  }
  return out;
}

/** Every window's calls, following the imports each window's page loads; a fault seen from both
 *  windows is one fault. */
export function pageCalls() {
  const results = [];
  for (const window of Object.keys(windowEntries)) {
    for (const file of [...filesOfWindow(window)].sort()) {
      if (!isTest(file)) results.push(...callsOf(file, window));
    }
  }
  const seen = new Set();
  return results.filter((r) => !r.fault || (!seen.has(r.where) && seen.add(r.where)));
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  process.stdout.write(JSON.stringify(pageCalls()) + "\n");
}
