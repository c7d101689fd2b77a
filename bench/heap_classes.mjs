// What grew between two heap snapshots of the engine (bench/webkit_memory.mjs --snapshots): the
// count and size of every class of cell, the largest changes first.
//   node bench/heap_classes.mjs <earlier.json> <later.json> [rows, default 30]
import { readFileSync } from "node:fs";

function byClass(path) {
  const snapshot = JSON.parse(readFileSync(path, "utf8"));
  // A node is [id, size, class, flags], and three more fields in a GC-debugging snapshot.
  const width = snapshot.type === "GCDebugging" ? 7 : 4;
  const classes = new Map();
  let total = 0;
  for (let i = 0; i < snapshot.nodes.length; i += width) {
    const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]];
    const size = snapshot.nodes[i + 1];
    const entry = classes.get(name) ?? { count: 0, size: 0 };
    entry.count += 1;
    entry.size += size;
    classes.set(name, entry);
    total += size;
  }
  return { classes, total, count: snapshot.nodes.length / width };
}

const [earlierPath, laterPath, rows = "30"] = process.argv.slice(2);
if (!earlierPath || !laterPath) {
  console.error("usage: heap_classes.mjs <earlier.json> <later.json> [rows]");
  process.exit(2);
}
const [earlier, later] = [byClass(earlierPath), byClass(laterPath)];
const mb = (bytes) => (bytes / 1048576).toFixed(2);
console.log(`${mb(earlier.total)} MB in ${earlier.count} cells, then ${mb(later.total)} MB in ${later.count} cells`);
const none = { count: 0, size: 0 };
const changes = [...new Set([...earlier.classes.keys(), ...later.classes.keys()])].map((name) => {
  const [a, b] = [earlier.classes.get(name) ?? none, later.classes.get(name) ?? none];
  return { name, count: b.count - a.count, size: b.size - a.size, now: b };
});
changes.sort((x, y) => Math.abs(y.size) - Math.abs(x.size));
for (const c of changes.slice(0, Number(rows))) {
  const sign = (n) => (n > 0 ? `+${n}` : String(n));
  console.log(
    `${c.name.padEnd(36)} ${sign(c.count).padStart(8)} cells ${sign(Math.round(c.size / 1024)).padStart(8)} KB` +
      `   (now ${c.now.count} cells, ${Math.round(c.now.size / 1024)} KB)`,
  );
}
