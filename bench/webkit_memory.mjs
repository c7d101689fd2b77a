// The launcher's memory over a long active run in its real WebKit view: the launcher's own start-up
// with the real pages (pelmoran-shell-probe) against the local platform, the loop of
// bench/page_memory.mjs (every screen, a message each way, a sign-out and sign-in every fifth
// round), and every `--sample` minutes: the anonymous memory of the launcher and of the page's web
// process, then a full collection forced through the engine's inspector (attached for the sample
// only) and what the web process and the engine's JavaScript heap hold after it; with `--rest N`
// also a sample after N minutes at rest before the loop and after it. With
// `--snapshots <folder>` a heap snapshot is written at every sample too, with the size of the
// cells it holds (bench/heap_classes.mjs compares two); the snapshot passes through the launcher,
// which then keeps more memory of its own.
//
//   node bench/webkit_memory.mjs --probe <pelmoran-shell-probe> --api <platform address>
//        [--minutes 35] [--sample 3] [--warmup 10] [--dwell 500] [--snapshots <folder>]
//        [--screens <expression>] [--sign-out-every 5] [--rest 0]
// (bench/webkit_memory.sh runs it in a private X display, session bus and keyring.)
import { spawn } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createInterface } from "node:readline";

import { asPlayer, seedAccounts } from "../web/e2e/support.mjs";

import { loopScreens, slopePerHour } from "./memory_loop.mjs";
import { inspectPage } from "./webkit_inspector.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const minutes = Number(option("minutes", 35));
const sampleMinutes = Number(option("sample", 3));
const warmupRounds = Number(option("warmup", 10));
// A player's pace: the time spent on each screen once it shows, in milliseconds.
const dwellMs = Number(option("dwell", 500));
// A folder for a heap snapshot at every sample, to find what is kept.
const snapshots = option("snapshots");
// To find which part of the loop grows the process: only the screens whose address matches this
// expression (bob's conversation carries the messages), and a sign-out every N rounds (0: never).
const screenFilter = new RegExp(option("screens", ""));
const signOutEvery = Number(option("sign-out-every", 5));
// Minutes at rest after the warm-up and again after the loop, with a sample after each: memory the
// allocators keep for reuse is given back after a while at rest, memory still held is not, so the
// two samples at rest tell what the loop made the process hold.
const restMinutes = Number(option("rest", 0));
const probePath = option("probe");
const api = option("api");
if (!probePath || !api) {
  console.error("usage: webkit_memory.mjs --probe <pelmoran-shell-probe> --api <url> [--minutes N]");
  process.exit(2);
}

// A process's anonymous memory in MB (its heaps and caches, none of it shared with other
// processes, so other programs starting and ending do not move it), from smaps_rollup; 0 for a
// process gone.
function anonymousMb(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Anonymous:\s+(\d+) kB/m);
    return line ? Number(line[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

// What a process holds once its allocators have given back what a collection freed: they return
// the pages within seconds, not at once (read at once, the figure was up to 20 MB high), so it is
// the lowest reading until none is lower for 5 s, within 30 s.
async function settledMb(read) {
  let lowest = read();
  for (let quiet = 0, waited = 0; quiet < 5000 && waited < 30_000; waited += 500) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const now = read();
    if (now < lowest - 0.1) {
      lowest = now;
      quiet = 0;
    } else {
      quiet += 500;
    }
  }
  return lowest;
}

// The size of the cells a heap snapshot holds, in MB: a node is [id, size, class, flags].
function liveCellsMb(snapshotText) {
  const { nodes } = JSON.parse(snapshotText);
  let bytes = 0;
  for (let i = 1; i < nodes.length; i += 4) bytes += nodes[i];
  return bytes / 1048576;
}

// The probe's children by their command name: the web processes and the network process.
function children(parent) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const name = stat.slice(stat.indexOf("(") + 1, close);
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      if (ppid === parent) out.push({ pid: Number(entry), name });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// A free loopback port for the engine's inspector.
const inspectorPort = await new Promise((resolve) => {
  const server = createServer().listen(0, "127.0.0.1", () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});
const inspector = `127.0.0.1:${inspectorPort}`;
const probe = spawn(probePath, ["--main-page", "index.html", "--devtools"], {
  stdio: ["pipe", "pipe", "ignore"],
  env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: inspector },
});
const waiting = new Map();
let nextId = 0;
createInterface({ input: probe.stdout }).on("line", (line) => {
  const [id, kind, ...rest] = line.split(" ");
  const done = waiting.get(id);
  if (!done) return;
  waiting.delete(id);
  done(kind === "ok" ? { value: JSON.parse(rest.join(" ") || "null") } : { error: `${kind} ${rest.join(" ")}` });
});
probe.on("exit", (code) => {
  console.error(`the launcher ended (${code})`);
  process.exit(1);
});

// Runs a function body (await allowed) in the main window's page; its returned value.
async function inPage(body) {
  const id = String(++nextId);
  const answer = new Promise((resolve) => waiting.set(id, resolve));
  if (process.env.TRACE) console.error(`> ${id} ${body.slice(0, 120).replace(/\s+/g, " ")}`);
  probe.stdin.write(`${id} main ${body.replace(/\n\s*/g, " ")}\n`);
  const { value, error } = await answer;
  if (error !== undefined) throw new Error(error);
  return value;
}

// Page-side helpers, put in front of every body that needs them. Every body is one of a few fixed
// texts, so that the engine compiles each once: a body of its own every round would keep the
// engine's cache of compiled code growing, the benchmark's cost and not the page's.
const helpers = `
  const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const until = async (what, test) => {
    for (const end = Date.now() + 30000; Date.now() < end; await pause(50)) { const got = test(); if (got) return got; }
    throw new Error("not seen within 30 s: " + what);
  };
  const setValue = (input, value) => {
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const byText = (selector, text) => [...document.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
  const shown = (text) => [...document.querySelectorAll(".bubble")].some((el) => el.textContent.includes(text));
`;

async function signIn({ login, password }) {
  await inPage(`${helpers}
    const form = await until("the sign-in form", () => document.querySelector(".login-card"));
    setValue(form.querySelector("input[name=login]"), ${JSON.stringify(login)});
    setValue(form.querySelector("input[name=password]"), ${JSON.stringify(password)});
    form.querySelector("button[type=submit]").click();
    await until("the shell", () => document.querySelector(".shell"));`);
}

async function signOut() {
  await inPage(`${helpers}
    location.hash = "#/account";
    (await until("the security tab", () => byText("[role=tab]", "Безопасность"))).click();
    (await until("the sign-out button", () => byText("button", "Выйти здесь"))).click();
    await until("the sign-in form", () => document.querySelector(".login-card"));`);
}

// A call made while the page is still loading is never answered: the page is asked, a short
// while apart, until it answers from its own document.
async function pageLoaded() {
  for (let tries = 0; tries < 120; tries += 1) {
    const answered = await Promise.race([
      inPage('return document.readyState === "complete" && location.href;'),
      new Promise((resolve) => setTimeout(() => resolve(false), 1000)),
    ]).catch(() => false);
    if (typeof answered === "string" && answered.endsWith("/index.html")) return;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  throw new Error("the page did not load within a minute");
}

async function main() {
  await pageLoaded();
  let bob = await asPlayer(api, { login: "bob", password: "bob-password" });
  const alice = await asPlayer(api, seedAccounts.alice);
  // Bob's access token runs out within the run: he signs in again when it does.
  const bobSays = async (body) => {
    try {
      await bob.call("POST", `/v1/messages/${alice.user.id}`, { body });
    } catch {
      bob = await asPlayer(api, { login: "bob", password: "bob-password" });
      await bob.call("POST", `/v1/messages/${alice.user.id}`, { body });
    }
  };
  const games = await alice.call("GET", "/v1/games");
  const conversation = `#/messages/${bob.user.id}`;
  const screens = loopScreens(games[0].slug, bob.user.id).filter((hash) => screenFilter.test(hash));

  await signIn(seedAccounts.alice);
  const walk = async (round) => {
    for (const hash of screens) {
      await inPage(`${helpers}
        location.hash = ${JSON.stringify(hash)};
        await new Promise((ok) => requestAnimationFrame(ok));
        await until("the screen " + location.hash, () => document.querySelector("main.content > .page-enter"));
        await pause(${dwellMs});`);
      if (hash !== conversation) continue;
      // The page numbers the messages itself (from the time, should the page load again), so that
      // these bodies stay the same every round.
      const sent = await inPage(`${helpers}
        const input = await until("the message field", () => document.querySelector(".chat-input input, .chat-input textarea"));
        window.benchSent = (window.benchSent ?? Date.now()) + 1;
        setValue(input, "message " + window.benchSent + " from alice");
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        await until("alice's message", () => shown("message " + window.benchSent + " from alice"));
        return window.benchSent;`);
      await bobSays(`message ${sent} from bob`);
      await inPage(
        `${helpers} await until("bob's message", () => shown("message " + window.benchSent + " from bob"));`,
      );
    }
    if (signOutEvery > 0 && round % signOutEvery === 0) {
      await signOut();
      await signIn(seedAccounts.alice);
    }
  };

  let round = 0;
  while (round < warmupRounds) await walk(++round);
  let start = Date.now();
  const elapsed = () => (Date.now() - start) / 60_000;
  // The engine's own account of the process by kind (jit, images, layers, page, other) tells which
  // of them grows.
  const series = { held: [], retained: [], heap: [], cells: [], launcher: [], kinds: {} };
  // A sample at rest is kept apart from the loop's series: it is what the process still holds once
  // the allocators have had time to give back what they kept for reuse.
  const sample = async ({ atRest = false } = {}) => {
    const webProcess = () => {
      const sizes = children(probe.pid)
        .filter((p) => p.name.startsWith("WebKitWebProces"))
        .map((p) => anonymousMb(p.pid));
      // The main window's page is the largest of the web processes.
      return Math.max(...sizes);
    };
    const own = anonymousMb(probe.pid);
    const held = webProcess();
    // Attached, the inspector keeps records of its own: only for the sample.
    const engine = await inspectPage(inspector, "/index.html");
    await engine.collect();
    const retained = await settledMb(webProcess);
    const kinds = await engine.memoryByKind();
    const { javascript } = kinds;
    let cells = "";
    if (snapshots && !atRest) {
      const snapshot = await engine.snapshot();
      writeFileSync(`${snapshots}/heap-${String(round).padStart(4, "0")}.json`, snapshot);
      const size = liveCellsMb(snapshot);
      series.cells.push([elapsed(), size]);
      cells = `, ${size.toFixed(1)} MB of it in live cells`;
    }
    engine.close();
    const at = elapsed();
    if (atRest) {
      console.log(`at rest: web process ${retained.toFixed(1)} MB after a full collection`);
      return retained;
    }
    series.held.push([at, held]);
    series.retained.push([at, retained]);
    series.heap.push([at, javascript]);
    series.launcher.push([at, own]);
    for (const [kind, size] of Object.entries(kinds)) (series.kinds[kind] ??= []).push([at, size]);
    console.log(
      `${at.toFixed(1).padStart(6)} min  round ${String(round).padStart(4)}  web process ${held.toFixed(1)} MB, ` +
        `${retained.toFixed(1)} MB after a full collection; JavaScript heap ${javascript.toFixed(1)} MB${cells}; ` +
        `launcher ${own.toFixed(1)} MB`,
    );
  };
  const rest = async () => {
    await new Promise((resolve) => setTimeout(resolve, restMinutes * 60_000));
    return sample({ atRest: true });
  };
  let restBefore;
  if (restMinutes > 0) {
    console.log(`${restMinutes} min at rest after the warm-up, then:`);
    restBefore = await rest();
    start = Date.now();
  }
  await sample();
  let nextSample = sampleMinutes;
  while (elapsed() < minutes) {
    await walk(++round);
    if (elapsed() >= nextSample) {
      await sample();
      nextSample += sampleMinutes;
    }
  }
  if (series.heap.at(-1)[0] < elapsed() - 0.1) await sample();

  for (const [points, what] of [
    [series.heap, "the page's JavaScript heap after a full collection"],
    [series.cells, "its live cells"],
    [series.retained, "the web process after a full collection"],
    [series.held, "the web process before it"],
    [series.launcher, "the launcher"],
    ...Object.entries(series.kinds)
      .filter(([kind]) => kind !== "javascript")
      .map(([kind, points]) => [points, `the engine's count of "${kind}"`]),
  ]) {
    if (points.length === 0) continue;
    const [first, last] = [points[0], points.at(-1)];
    console.log(
      `${what}: ${first[1].toFixed(1)} MB at the start, ${last[1].toFixed(1)} MB after ${last[0].toFixed(1)} min ` +
        `(${round} rounds); slope ${slopePerHour(points).toFixed(2)} MB/hour, over the second half ` +
        `${slopePerHour(points.filter((p) => p[0] >= last[0] / 2)).toFixed(2)} MB/hour`,
    );
  }
  if (restMinutes > 0) {
    const loopMinutes = elapsed();
    console.log(`${restMinutes} min at rest on the last screen, then:`);
    const restAfter = await rest();
    console.log(
      `the web process at rest: ${restBefore.toFixed(1)} MB before the loop, ${restAfter.toFixed(1)} MB after ` +
        `${loopMinutes.toFixed(1)} min of it; ${(((restAfter - restBefore) * 60) / loopMinutes).toFixed(2)} MB/hour`,
    );
  }
}

main()
  .then(() => {
    probe.removeAllListeners("exit");
    probe.kill();
  })
  .catch((error) => {
    console.error(error);
    probe.removeAllListeners("exit");
    probe.kill();
    process.exit(1);
  });
