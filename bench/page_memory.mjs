// The page's retained memory over a long active run: the browser preview against the local
// platform, a loop of the screens a player walks through, messages both ways, and a sign-out and
// sign-in every fifth round. Every `--sample` minutes the page's heap is measured after a forced
// collection; the end prints the first and last figures and the slope of all of them.
//
//   node bench/page_memory.mjs [--minutes 35] [--sample 3] [--warmup 10] [dist-dir]
// (bench/page_memory.sh runs it with the build's preview.)
import { join, resolve } from "node:path";

import {
  asPlayer,
  launchChromium,
  openWatchedPage,
  playerSwitches,
  seedAccounts,
  servePageAndPlatform,
  stopPlatform,
} from "../web/e2e/support.mjs";

import { loopScreens, slopePerHour } from "./memory_loop.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}
const minutes = option("minutes", 35);
const sampleMinutes = option("sample", 3);
const warmupRounds = option("warmup", 10);
const positional = process.argv
  .slice(2)
  .filter((arg, i, all) => !arg.startsWith("--") && !all[i - 1]?.startsWith("--"));
const distDir = resolve(positional[0] ?? join(import.meta.dirname, "../build/web-preview"));

const mb = (bytes) => bytes / (1024 * 1024);

// A heap snapshot's self sizes summed: the page's own objects apart from the engine's compiled
// code (which grows while the engine optimises the page's hot functions) and from what the
// measuring tools themselves keep (network and console records of the debugging protocol).
function heapParts(snapshot) {
  const { node_fields: fields, node_types: nodeTypes } = snapshot.snapshot.meta;
  const [types, width] = [nodeTypes[0], fields.length];
  const [type, name, size] = ["type", "name", "self_size"].map((field) => fields.indexOf(field));
  const parts = { objects: 0, code: 0, tools: 0 };
  for (let i = 0; i < snapshot.nodes.length; i += width) {
    const bytes = snapshot.nodes[i + size];
    if (types[snapshot.nodes[i + type]] === "code") parts.code += bytes;
    else if (/NetworkResourcesData|ConsoleMessage|SourceLocation/.test(snapshot.strings[snapshot.nodes[i + name]]))
      parts.tools += bytes;
    else parts.objects += bytes;
  }
  return { objects: mb(parts.objects), code: mb(parts.code), tools: mb(parts.tools) };
}

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, allowFailure } = await openWatchedPage(browser, { origin, api });
    const players = playerSwitches(page, api, allowFailure);
    let bob = await asPlayer(api, { login: "bob", password: "bob-password" });
    // Bob's access token runs out within the run: he signs in again when it does.
    const bobSays = async (body) => {
      try {
        await bob.call("POST", `/v1/messages/${alice.user.id}`, { body });
      } catch {
        bob = await asPlayer(api, { login: "bob", password: "bob-password" });
        await bob.call("POST", `/v1/messages/${alice.user.id}`, { body });
      }
    };
    const alice = await asPlayer(api, seedAccounts.alice);
    const games = await alice.call("GET", "/v1/games");
    const screens = loopScreens(games[0].slug, bob.user.id);

    const cdp = await page.context().newCDPSession(page);
    const retained = async () => {
      for (let i = 0; i < 3; i += 1) await cdp.send("HeapProfiler.collectGarbage");
      const { usedSize } = await cdp.send("Runtime.getHeapUsage");
      const { nodes } = await cdp.send("Memory.getDOMCounters").catch(() => ({ nodes: -1 }));
      return { heap: mb(usedSize), nodes };
    };

    const snapshotParts = async () => {
      for (let i = 0; i < 3; i += 1) await cdp.send("HeapProfiler.collectGarbage");
      const chunks = [];
      const onChunk = ({ chunk }) => chunks.push(chunk);
      cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
      await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
      cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
      return heapParts(JSON.parse(chunks.join("")));
    };

    await page.goto(origin + "/#/", { waitUntil: "load" });
    await players.signIn(seedAccounts.alice);

    // One round of the loop: every screen, a message each way on the conversation's, and every
    // fifth round a sign-out and sign-in.
    const walk = async (round) => {
      for (const hash of screens) {
        await page.evaluate((h) => (location.hash = h), hash);
        await page.locator("main.content > .page-enter").waitFor();
        if (hash === `#/messages/${bob.user.id}`) {
          const input = page.locator(".chat-input input, .chat-input textarea").first();
          await input.fill(`round ${round} from alice`);
          await input.press("Enter");
          await page.getByText(`round ${round} from alice`).first().waitFor();
          await bobSays(`round ${round} from bob`);
          await page.getByText(`round ${round} from bob`).first().waitFor();
        }
      }
      if (round % 5 === 0) {
        await players.signOut();
        await players.signIn(seedAccounts.alice);
      }
    };

    // Warm-up rounds first: the engine's compiled code and the caches fill in the first minutes
    // and would read as growth.
    let round = 0;
    while (round < warmupRounds) await walk(++round);
    const start = Date.now();
    const elapsed = () => (Date.now() - start) / 60_000;
    const points = [];
    const sample = async () => {
      const { heap, nodes } = await retained();
      points.push([elapsed(), heap]);
      console.log(
        `${elapsed().toFixed(1).padStart(6)} min  round ${String(round).padStart(4)}  heap ${heap.toFixed(2)} MB  DOM nodes ${nodes}`,
      );
    };
    await sample();
    const partsAtStart = await snapshotParts();

    let nextSample = sampleMinutes;
    while (elapsed() < minutes) {
      await walk(++round);
      if (elapsed() >= nextSample) {
        await sample();
        nextSample += sampleMinutes;
      }
    }
    if (points.at(-1)[0] < elapsed() - 0.1) await sample();

    const partsAtEnd = await snapshotParts();
    const [first, last] = [points[0], points.at(-1)];
    const perHour = (key) => (((partsAtEnd[key] - partsAtStart[key]) / last[0]) * 60).toFixed(2);
    for (const [key, what] of [
      ["objects", "the page's objects"],
      ["code", "compiled code"],
      ["tools", "the measuring tools' records"],
    ]) {
      console.log(
        `heap snapshot, ${what}: ${partsAtStart[key].toFixed(2)} MB at the start, ` +
          `${partsAtEnd[key].toFixed(2)} MB at the end (${perHour(key)} MB/hour)`,
      );
    }
    console.log(
      `retained heap: ${first[1].toFixed(2)} MB at the start, ${last[1].toFixed(2)} MB after ${last[0].toFixed(1)} min ` +
        `(${round} rounds); slope ${slopePerHour(points).toFixed(2)} MB/hour, ` +
        `over the second half ${slopePerHour(points.filter((p) => p[0] >= last[0] / 2)).toFixed(2)} MB/hour`,
    );
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
