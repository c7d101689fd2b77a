// A client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER, with developer extras on in
// the view): what the memory benchmark needs of it, a forced full collection and the engine's own
// account of its memory by kind, and a snapshot of its heap.
import { createRequire } from "node:module";

// The local platform's WebSocket library: a heap snapshot is one message of tens of megabytes.
const WebSocket = createRequire(new URL("../devplatform/package.json", import.meta.url))("ws");

// The page of that address among the server's inspectable targets, and a session on it.
export async function inspectPage(server, pageSuffix) {
  const list = await (await fetch(`http://${server}/`)).text();
  const rows = [...list.matchAll(/class="targeturl">([^<]*)<.*?(\/socket\/[^']+)'/g)];
  const row = rows.find(([, url]) => url.split("#")[0].endsWith(pageSuffix));
  if (!row) throw new Error(`no inspectable page ending with ${pageSuffix} at ${server}`);
  const socket = new WebSocket(`ws://${server}${row[2]}`, { maxPayload: 1 << 30 });
  const waiting = new Map();
  const listeners = new Set();
  let nextId = 0;
  let target;
  const targetKnown = new Promise((resolve) => {
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.method === "Target.targetCreated") {
        target = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(message.params.message);
        if (inner.id !== undefined) {
          waiting.get(inner.id)?.(inner);
          waiting.delete(inner.id);
        } else {
          for (const listener of listeners) listener(inner);
        }
      }
    };
  });
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = () => reject(new Error(`the inspector at ${server} refused the connection`));
  });
  await targetKnown;

  const send = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      waiting.set(id, (answer) => (answer.error ? reject(new Error(`${method}: ${answer.error.message}`)) : resolve(answer.result)));
      const message = JSON.stringify({ id, method, params });
      socket.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
    });
  const next = (method) =>
    new Promise((resolve) => {
      const listener = (event) => {
        if (event.method !== method) return;
        listeners.delete(listener);
        resolve(event.params);
      };
      listeners.add(listener);
    });

  await send("Heap.enable");
  await send("Memory.enable");
  return {
    // A full collection; it is done when the engine says so.
    async collect() {
      const done = next("Heap.garbageCollected");
      await send("Heap.gc");
      await done;
    },
    // The heap as the engine's snapshot of it (JSON text; bench/heap_classes.mjs compares two).
    async snapshot() {
      return (await send("Heap.snapshot")).snapshotData;
    },
    // The engine's memory by kind (javascript, jit, images, layers, page, other), in MB.
    async memoryByKind() {
      const update = next("Memory.trackingUpdate");
      await send("Memory.startTracking");
      const { event } = await update;
      await send("Memory.stopTracking");
      return Object.fromEntries(event.categories.map(({ type, size }) => [type, size / 1048576]));
    },
    close() {
      socket.close();
    },
  };
}
