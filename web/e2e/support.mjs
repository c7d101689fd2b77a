// What the Chromium checks share: the built front end served on loopback, "ok - " lines, the
// local platform, a browser that reaches nothing beyond loopback, and a watched page.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdir, readFile, stat } from "node:fs/promises";
import { dirname, extname, join, normalize, sep } from "node:path";
import { chromium } from "playwright-core";

// How long one wait for the page may take: only a hang takes this long, on however busy a machine.
export const waitMs = 30000;

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
};

// Serves `distDir` on 127.0.0.1 at a free port; unknown paths get index.html, nothing outside
// the folder is served.
export function serveDist(distDir) {
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
      let file = normalize(join(distDir, path));
      if (file !== distDir && !file.startsWith(distDir + sep)) {
        res.writeHead(403).end();
        return;
      }
      const info = await stat(file).catch(() => null);
      if (!info || info.isDirectory()) file = join(distDir, "index.html");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch (err) {
      res.writeHead(500, { "content-type": "text/plain" }).end(String(err));
    }
  });
  return new Promise((ok, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => ok(server));
  });
}

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// Two of the local platform's seed players.
export const seedAccounts = {
  alice: { login: "alice", password: "alice-password" },
  carol: { login: "carol", password: "carol-password" },
};

// Holds a routed request's answer: the platform's own (asked for at once, while the request's
// token is still good) or `refusal`, given `ms` after the request went out and not before `gate`
// has settled, however slow the machine. Resolves, once the platform has answered, to the
// promise of the held answer being given.
export async function holdAnswer(route, { ms, gate, refusal = null }) {
  const sentAt = Date.now();
  const real = refusal ? null : await route.fetch();
  const given = Promise.all([sleep(Math.max(0, sentAt + ms - Date.now())), gate]).then(() =>
    real ? route.fulfill({ response: real }) : route.fulfill(refusal),
  );
  return { given: given.catch(() => {}) };
}

export function check(cond, message) {
  if (!cond) throw new Error(message);
  console.log(`ok - ${message}`);
}

// ---- the local platform, Chromium and a signed-in page, for the checks that need them ---------

const repoRoot = join(import.meta.dirname, "../..");
let platform = null;

// Starts devplatform/server.mjs on a free loopback port; resolves to its address.
function startPlatform() {
  const child = spawn(
    process.execPath,
    [join(repoRoot, "devplatform/server.mjs"), "--port", "0", "--host", "127.0.0.1", "--quiet"],
    {
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  platform = child;
  let output = "";
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`local platform did not start:\n${output}`)), waitMs);
    const onData = (chunk) => {
      output += chunk;
      const m = /local platform on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        ok(m[1]);
      }
    };
    child.stdout.setEncoding("utf8").on("data", onData);
    child.stderr.setEncoding("utf8").on("data", (chunk) => (output += chunk));
    child.once("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`local platform exited (${code}):\n${output}`));
    });
  });
}

export async function stopPlatform() {
  const child = platform;
  platform = null;
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((ok) => child.once("exit", ok));
  child.kill("SIGTERM");
  const forced = setTimeout(() => child.kill("SIGKILL"), 3000);
  await exited;
  clearTimeout(forced);
}
// Whatever ends a run takes the platform along; the browser goes with Playwright's own handler.
process.on("exit", () => platform?.kill("SIGKILL"));
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));

export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Nothing but loopback addresses resolves, whatever the browser itself might reach for.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
  });
}

export const pathOf = (url) => new URL(url).pathname;

// Collects page errors, console errors, failed API answers and requests beyond the page and the
// platform (those are refused). API answers meant to fail go into `expectedFailures` as
// "METHOD path" while they are expected; `allowFailure(test)` adds a test of the failed answer's
// request and status for the rest of the page's life.
async function watchPage(page, { origin, api }) {
  const problems = [];
  const expectedFailures = new Set();
  const allowed = [];
  const allowFailure = (test) => allowed.push(test);
  const expected = (request, status) =>
    expectedFailures.has(`${request.method()} ${pathOf(request.url())}`) ||
    allowed.some((test) => test(request, status));
  page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() !== "error") return;
    const at = msg.location()?.url ?? "";
    // A failed answer itself is judged in the response handler below.
    if (/^Failed to load resource/.test(msg.text()) && at.startsWith(api + "/")) return;
    problems.push(`console error: ${msg.text()}${at ? ` (${at})` : ""}`);
  });
  page.on("response", (r) => {
    const url = r.url();
    if (!url.startsWith(api + "/") || r.status() < 400) return;
    const method = r.request().method();
    if (!expected(r.request(), r.status())) problems.push(`API answered ${r.status()} to ${method} ${pathOf(url)}`);
  });
  page.on("requestfailed", (r) => {
    const url = r.url();
    if (url.startsWith(api + "/") || url.startsWith(origin + "/")) {
      const reason = r.failure()?.errorText ?? "";
      // A request the page dropped itself (a screen left, a query replaced) is no fault.
      if (reason !== "net::ERR_ABORTED") problems.push(`request failed: ${r.method()} ${pathOf(url)} ${reason}`);
    }
  });
  await page.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + "/") || url.startsWith(api + "/")) return route.continue();
    problems.push(`request beyond loopback: ${url.split("?")[0]}`);
    return route.abort("blockedbyclient");
  });
  return { problems, expectedFailures, allowFailure };
}

// The browser preview reads its settings from local storage; these point it at the platform.
async function usePreviewSettings(page, api) {
  const settings = {
    api_url: api,
    library_dir: null,
    effective_library_dir: "/tmp/pelmoran-e2e/games",
    concurrency: 6,
    max_mbps: null,
    close_to_tray: true,
    start_minimized: false,
    effects: true,
    discord_rpc: true,
    notifications: true,
    auto_update_games: true,
    branches: {},
  };
  await page.addInitScript((json) => localStorage.setItem("pm-settings", json), JSON.stringify(settings));
}

// Signs a seed account in with the platform directly: its player record and a call made with its
// token (the answer's JSON, or null for an empty one; a failed answer throws).
export async function asPlayer(api, { login, password }) {
  const signIn = await fetch(`${api}/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login, password, client: "launcher", device_id: "dev-00000000000000000000000000000000" }),
  });
  const { access_token: token, user } = await signIn.json();
  const call = async (method, path, body) => {
    const answer = await fetch(api + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  return { user, call };
}

// An init script: every toast title shown is kept in window.__toastTitles, so a toast that came
// and went is still counted.
export function recordToasts() {
  window.__toastTitles = [];
  new MutationObserver(() => {
    for (const el of document.querySelectorAll(".toast-title")) {
      if (!el.dataset.seen) {
        el.dataset.seen = "1";
        window.__toastTitles.push(el.textContent);
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// Signing players in and out through the page, one after another. The platform ends a session
// when its player signs out, while calls of that player may still be out: they are answered 401,
// which the page takes for the end of that session or, once the next player is in, drops. A call
// sent with that token after the sign-out is a fault and stays one.
export function playerSwitches(page, api, allowFailure) {
  const leaving = new Set();
  const gone = new Set();
  const lateCalls = new WeakSet();
  let tokenNow;
  page.on("request", (request) => {
    const token = request.headers().authorization;
    if (!request.url().startsWith(api + "/") || !token) return;
    if (gone.has(token)) lateCalls.add(request);
    tokenNow = token;
  });
  allowFailure(
    (request, status) => status === 401 && leaving.has(request.headers().authorization) && !lateCalls.has(request),
  );
  return {
    async signIn({ login, password }) {
      await submitSignIn(page, login, password);
      await page.locator(".shell").waitFor({ state: "visible" });
    },
    async signOut() {
      const token = tokenNow;
      leaving.add(token);
      await page.evaluate(() => (location.hash = "#/account"));
      await page.getByRole("tab", { name: "Безопасность" }).click();
      await page.getByRole("button", { name: "Выйти здесь" }).click();
      await page.locator(".login-card").waitFor();
      gone.add(token);
    },
  };
}

// Types the log-in and password into the sign-in form and sends it.
export async function submitSignIn(page, login, password) {
  const form = page.locator(".login-card");
  await form.waitFor({ state: "visible" });
  await form.locator('input[name="login"]').fill(login);
  await form.locator('input[name="password"]').fill(password);
  await form.locator('button[type="submit"]').click();
  return form;
}

// A screenshot once the pictures on screen and the fonts are in, with the pointer out of the way.
export async function shoot(page, path, style) {
  await page.evaluate(() =>
    Promise.all(
      [...document.images]
        .filter((img) => img.loading !== "lazy" || img.getBoundingClientRect().top < innerHeight)
        .map((img) =>
          img.complete
            ? null
            : new Promise((ok) => img.addEventListener("loadend", ok, { once: true })).catch(() => {}),
        )
        .map((p) => Promise.race([p, new Promise((ok) => setTimeout(ok, 3000))])),
    ),
  );
  await page.evaluate(() => document.fonts.ready);
  await mkdir(dirname(path), { recursive: true });
  const viewport = page.viewportSize();
  await page.mouse.move(1, (viewport?.height ?? 800) - 1);
  await page.screenshot({ path, animations: "disabled", ...(style ? { style } : {}) });
  console.log(`screenshot: ${path}`);
}

// Runs a check's main function with a deadline of its own, below the test runner's, so that a hang
// still ends here, with the platform and the browser taken down.
const deadlineMs = 540000;
export function runE2e(name, main) {
  const guard = setTimeout(() => {
    console.error(`${name}: timed out`);
    process.exit(1);
  }, deadlineMs);
  guard.unref();
  main().then(
    () => {
      console.log(`${name}: passed`);
      process.exit(0);
    },
    async (err) => {
      console.error(`${name}: FAILED: ${err.message}`);
      await stopPlatform().catch(() => {});
      process.exit(1);
    },
  );
}

// The built front end and the local platform, both on loopback.
export async function servePageAndPlatform(distDir) {
  await stat(join(distDir, "index.html")).catch(() => {
    throw new Error(`no built front end in ${distDir} (run cmake --build build first)`);
  });
  const api = await startPlatform();
  const server = await serveDist(distDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  console.log(`page ${origin}, platform ${api}`);
  return { api, server, origin };
}

// A 1280×800 Russian page, watched, whose preview settings point at the platform.
export async function openWatchedPage(browser, { origin, api }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "ru-RU" });
  const page = await context.newPage();
  page.setDefaultTimeout(waitMs);
  const watched = await watchPage(page, { origin, api });
  await usePreviewSettings(page, api);
  return { context, page, ...watched };
}
