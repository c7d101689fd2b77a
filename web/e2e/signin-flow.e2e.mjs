// Signs in to the local platform through the built page in Chromium and walks the main screens:
// the sign-in screen, a refused password, the shell with the platform's catalogue, the library, a
// game page, friends, the market and the wallet. Fails on any page error, console error, failed
// API answer or request that would leave loopback; saves screenshots of the home and game screens.
//
//   node e2e/signin-flow.e2e.mjs [dist-dir] [screenshot-dir]
//
// The local platform runs as a child process on a free loopback port; the page's preview settings
// point `api_url` at it.
import { spawn } from "node:child_process";
import { mkdir, stat } from "node:fs/promises";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";

import { check, serveDist } from "./support.mjs";

const here = import.meta.dirname;
const repoRoot = resolve(here, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-dist"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));
const platformScript = join(repoRoot, "devplatform/server.mjs");

const account = { login: "alice", password: "alice-password" };
const gameSlug = "moth-lantern";

// The platform picks a free port itself (--port 0) and names its address on the first line.
let platform = null;
function startPlatform() {
  const child = spawn(process.execPath, [platformScript, "--port", "0", "--host", "127.0.0.1", "--quiet"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  platform = child;
  let output = "";
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`local platform did not start:\n${output}`)), 15000);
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

async function stopPlatform() {
  const child = platform;
  platform = null;
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((ok) => child.once("exit", ok));
  child.kill("SIGTERM");
  const forced = setTimeout(() => child.kill("SIGKILL"), 3000);
  await exited;
  clearTimeout(forced);
}
// Whatever ends this run takes the platform along; the browser goes with Playwright's own handler.
process.on("exit", () => platform?.kill("SIGKILL"));
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));

const pathOf = (url) => new URL(url).pathname;

async function main() {
  await stat(join(distDir, "index.html")).catch(() => {
    throw new Error(`no built front end in ${distDir} (run cmake --build build first)`);
  });
  const api = await startPlatform();
  const server = await serveDist(distDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  console.log(`page ${origin}, platform ${api}`);

  const catalogue = await (await fetch(`${api}/v1/games`)).json();
  check(Array.isArray(catalogue) && catalogue.length > 0, `the platform lists ${catalogue.length} games`);

  const browser = await chromium.launch({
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
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "ru-RU" });
    const page = await context.newPage();
    page.setDefaultTimeout(10000);

    const problems = [];
    // API answers that are meant to fail, by "METHOD path"; each excuses its own console line too.
    const expectedFailures = new Set();
    const expected = (method, url) => expectedFailures.has(`${method} ${pathOf(url)}`);
    page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
    page.on("console", (msg) => {
      if (msg.type() !== "error") return;
      const at = msg.location()?.url ?? "";
      if (/^Failed to load resource/.test(msg.text()) && at.startsWith(api + "/")) {
        // The failed answer itself is judged in the response handler below.
        return;
      }
      problems.push(`console error: ${msg.text()}${at ? ` (${at})` : ""}`);
    });
    page.on("response", (r) => {
      const url = r.url();
      if (!url.startsWith(api + "/") || r.status() < 400) return;
      const method = r.request().method();
      if (!expected(method, url)) problems.push(`API answered ${r.status()} to ${method} ${pathOf(url)}`);
    });
    page.on("requestfailed", (r) => {
      const url = r.url();
      if (url.startsWith(api + "/") || url.startsWith(origin + "/")) {
        const reason = r.failure()?.errorText ?? "";
        // A request the page dropped itself (a screen left, a query replaced) is no fault.
        if (reason !== "net::ERR_ABORTED") problems.push(`request failed: ${r.request().method()} ${pathOf(url)} ${reason}`);
      }
    });
    // Only the page and the platform are reachable; anything else is refused and reported.
    await page.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith(origin + "/") || url.startsWith(api + "/")) return route.continue();
      problems.push(`request beyond loopback: ${url.split("?")[0]}`);
      return route.abort("blockedbyclient");
    });

    // The browser preview reads its settings from local storage.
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

    // Sign-in screen.
    await page.goto(origin + "/", { waitUntil: "load" });
    const form = page.locator("form.login-card");
    await form.waitFor({ state: "visible", timeout: 15000 });
    check(await page.locator(".titlebar").isVisible(), "the title bar shows above the sign-in screen");
    check((await form.locator("h2").textContent()) === "Вход в аккаунт", "the sign-in screen shows");

    // A refused password: the server's own message in an error toast.
    expectedFailures.add("POST /v1/auth/login");
    await form.locator('input[name="login"]').fill(account.login);
    await form.locator('input[name="password"]').fill("not-the-password");
    const [refused] = await Promise.all([
      page.waitForResponse((r) => r.url() === `${api}/v1/auth/login`),
      form.locator('button[type="submit"]').click(),
    ]);
    const refusal = await refused.json();
    check(refused.status() === 401 && typeof refusal.message === "string", `the platform refuses the password (${refusal.error})`);
    const errorToast = page.locator(".toast.error").last();
    await errorToast.waitFor({ state: "visible" });
    check((await errorToast.locator(".toast-title").textContent()) === "Не удалось войти", "an error toast says the sign-in failed");
    check(
      (await errorToast.locator(".toast-body").textContent()) === refusal.message,
      `the toast carries the server's message: ${refusal.message}`,
    );
    const staleToast = await errorToast.getAttribute("data-toast-id");
    check(await form.isVisible(), "the sign-in screen stays after the refusal");
    expectedFailures.delete("POST /v1/auth/login");

    // The right password: the shell with the home screen.
    await form.locator('input[name="password"]').fill(account.password);
    await form.locator('button[type="submit"]').click();
    await page.locator(".shell").waitFor({ state: "visible" });
    check(await page.locator(".shell > .titlebar").isVisible(), "the shell shows its title bar");
    check(await page.locator("aside.sidebar").isVisible(), "the shell shows its sidebar");
    check(
      (await page.locator(".sidebar .user-chip b").textContent()) === "Алиса",
      "the sidebar names the signed-in player",
    );
    check(
      (await page.evaluate(() => localStorage.getItem("pm-secret-refresh_token")))?.length > 0,
      "the refresh token went to the preview's secret store",
    );
    await page.locator(".home-greeting").waitFor({ state: "visible" });
    check((await page.locator(".home-greeting").textContent()).includes("Алиса"), "the home screen greets the player");
    const tiles = page.locator(".grid-cards .game-tile");
    await tiles.first().waitFor({ state: "visible" });
    const shownTitles = await tiles.evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
    check(
      JSON.stringify(shownTitles) === JSON.stringify(catalogue.map((g) => g.title)),
      `the catalogue shows the platform's games: ${shownTitles.join(", ")}`,
    );
    check(
      (await page.locator(".home-featured").getAttribute("aria-label")) === catalogue[0].title,
      "the featured tile is the platform's first game",
    );

    const newErrorToasts = async () =>
      (await page.locator(".toast.error").evaluateAll((els) => els.map((el) => el.getAttribute("data-toast-id")))).filter(
        (id) => id !== staleToast,
      );
    // Screenshots wait for the pictures on screen; the refusal toast from before is left out.
    const shoot = async (name) => {
      await page.evaluate(() =>
        Promise.all(
          [...document.images]
            .filter((img) => img.loading !== "lazy" || img.getBoundingClientRect().top < innerHeight)
            .map((img) => (img.complete ? null : new Promise((ok) => img.addEventListener("loadend", ok, { once: true })).catch(() => {})))
            .map((p) => Promise.race([p, new Promise((ok) => setTimeout(ok, 3000))])),
        ),
      );
      await page.evaluate(() => document.fonts.ready);
      const path = join(shotDir, name);
      // The pointer leaves the last clicked control, so no hover look is captured.
      await page.mouse.move(1, 799);
      await page.screenshot({
        path,
        animations: "disabled",
        style: `.toast[data-toast-id="${staleToast}"] { display: none !important; }`,
      });
      console.log(`screenshot: ${path}`);
    };
    await mkdir(shotDir, { recursive: true });
    await shoot("signin-home-chromium.png");

    // The screens, each reached the way a player reaches it.
    const visit = async (label, go, heading, extra) => {
      const before = problems.length;
      await go();
      const title = page.locator("main.content h1").first();
      await title.waitFor({ state: "visible" });
      await page.waitForFunction((text) => document.querySelector("main.content h1")?.textContent === text, heading);
      if (extra) await extra();
      // Lets the screen's own requests settle before judging it.
      await page.waitForLoadState("networkidle").catch(() => {});
      const toasts = await newErrorToasts();
      check(toasts.length === 0, `${label}: no error toast`);
      check(problems.length === before, `${label} shows "${heading}" without errors${problems.length > before ? ": " + problems.slice(before).join("; ") : ""}`);
    };
    const byHash = (hash) => () => page.evaluate((h) => (location.hash = h), hash);
    const bySidebar = (path) => () => page.locator(`aside.sidebar a.nav-item[href="#${path}"]`).click();

    await visit("the library", bySidebar("/library"), "Библиотека");
    check(pathOf(page.url()) === "/" && new URL(page.url()).hash === "#/library", "the library lives at #/library");

    const game = catalogue.find((g) => g.slug === gameSlug) ?? catalogue[0];
    await visit(`the game page of ${game.slug}`, byHash(`#/games/${game.slug}`), game.title, async () => {
      await page.locator(".game-layout").waitFor({ state: "visible" });
    });
    await shoot("signin-game-chromium.png");

    await visit("friends", bySidebar("/friends"), "Друзья");
    await visit("the market", bySidebar("/market"), "Торговая площадка");
    await visit("the wallet", byHash("#/wallet"), "Кошелёк");

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

const guard = setTimeout(() => {
  console.error("sign-in flow e2e: timed out");
  process.exit(1);
}, 50000);
guard.unref();

main().then(
  () => {
    console.log("sign-in flow e2e: passed");
    process.exit(0);
  },
  async (err) => {
    console.error(`sign-in flow e2e: FAILED: ${err.message}`);
    await stopPlatform().catch(() => {});
    process.exit(1);
  },
);
