// The launcher's memory over a long active run in its real WebKit view: the launcher's own start-up
// with the real pages (pelmoran-shell-probe) against the local platform, the loop of
// bench/page_memory.mjs (every screen, a message each way, a sign-out and sign-in every fifth
// round), and every `--sample` minutes the anonymous memory of the web processes and of the
// launcher. WebKitGTK offers a page no forced collection, so the figures are what the processes
// hold between the engine's own collections; the slope over many samples is the figure to read.
//
//   node bench/webkit_memory.mjs --probe <pelmoran-shell-probe> --api <platform address>
//        [--minutes 35] [--sample 3] [--warmup 10] [--dwell 500]
// (bench/webkit_memory.sh runs it in a private X display, session bus and keyring.)
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { createInterface } from "node:readline";

import { asPlayer, seedAccounts } from "../web/e2e/support.mjs";

import { loopScreens, slopePerHour } from "./memory_loop.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const minutes = Number(option("minutes", 35));
const sampleMinutes = Number(option("sample", 3));
const warmupRounds = Number(option("warmup", 10));
// A player's pace: the time spent on each screen once it shows, in milliseconds.
const dwellMs = Number(option("dwell", 500));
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

const probe = spawn(probePath, ["--main-page", "index.html"], { stdio: ["pipe", "pipe", "ignore"] });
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

// Page-side helpers, put in front of every body that needs them.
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
    const form = await until("the sign-in form", () => document.querySelector("form.login-card"));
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
    await until("the sign-in form", () => document.querySelector("form.login-card"));`);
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
  const screens = loopScreens(games[0].slug, bob.user.id);

  await signIn(seedAccounts.alice);
  const walk = async (round) => {
    for (const hash of screens) {
      await inPage(`${helpers}
        location.hash = ${JSON.stringify(hash)};
        await new Promise((ok) => requestAnimationFrame(ok));
        await until("the screen " + location.hash, () => document.querySelector("main.content > .page-enter"));
        await pause(${dwellMs});`);
      if (hash !== conversation) continue;
      const mine = `round ${round} from alice`;
      await inPage(`${helpers}
        const input = await until("the message field", () => document.querySelector(".chat-input input, .chat-input textarea"));
        setValue(input, ${JSON.stringify(mine)});
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        await until("alice's message", () => shown(${JSON.stringify(mine)}));`);
      const theirs = `round ${round} from bob`;
      await bobSays(theirs);
      await inPage(`${helpers} await until("bob's message", () => shown(${JSON.stringify(theirs)}));`);
    }
    if (round % 5 === 0) {
      await signOut();
      await signIn(seedAccounts.alice);
    }
  };

  let round = 0;
  while (round < warmupRounds) await walk(++round);
  const start = Date.now();
  const elapsed = () => (Date.now() - start) / 60_000;
  const web = [];
  const launcher = [];
  const sample = () => {
    const processes = children(probe.pid).filter((p) => p.name.startsWith("WebKitWebProces"));
    const sizes = processes.map((p) => anonymousMb(p.pid));
    const own = anonymousMb(probe.pid);
    // The main window's page is the largest of the web processes; the notification page is small.
    web.push([elapsed(), Math.max(...sizes)]);
    launcher.push([elapsed(), own]);
    console.log(
      `${elapsed().toFixed(1).padStart(6)} min  round ${String(round).padStart(4)}  ` +
        `web processes ${sizes.map((s) => s.toFixed(1)).join(" + ")} MB  launcher ${own.toFixed(1)} MB`,
    );
  };
  sample();
  let nextSample = sampleMinutes;
  while (elapsed() < minutes) {
    await walk(++round);
    if (elapsed() >= nextSample) {
      sample();
      nextSample += sampleMinutes;
    }
  }
  if (web.at(-1)[0] < elapsed() - 0.1) sample();

  for (const [points, what] of [
    [web, "the main page's web process"],
    [launcher, "the launcher"],
  ]) {
    const [first, last] = [points[0], points.at(-1)];
    console.log(
      `${what}: ${first[1].toFixed(1)} MB at the start, ${last[1].toFixed(1)} MB after ${last[0].toFixed(1)} min ` +
        `(${round} rounds); slope ${slopePerHour(points).toFixed(2)} MB/hour, over the second half ` +
        `${slopePerHour(points.filter((p) => p[0] >= last[0] / 2)).toFixed(2)} MB/hour`,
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
