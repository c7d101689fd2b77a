// Signs in to the local platform through the built page in Chromium and walks the main screens:
// the sign-in screen, a refused password, the shell with the platform's catalogue, the library, a
// game page, friends, the market and the wallet. Fails on any page error, console error, failed
// API answer or request that would leave loopback; saves screenshots of the home and game screens.
//
//   node e2e/signin-flow.e2e.mjs [dist-dir] [screenshot-dir]
//
// The local platform runs as a child process on a free loopback port; the page's preview settings
// point `api_url` at it.
import { join, resolve } from "node:path";

import {
  check,
  launchChromium,
  openWatchedPage,
  pathOf,
  runE2e,
  servePageAndPlatform,
  shoot as shootPage,
  stopPlatform,
  submitSignIn,
} from "./support.mjs";

const here = import.meta.dirname;
const repoRoot = resolve(here, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

const account = { login: "alice", password: "alice-password" };
const gameSlug = "moth-lantern";

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);

  const catalogue = await (await fetch(`${api}/v1/games`)).json();
  check(Array.isArray(catalogue) && catalogue.length > 0, `the platform lists ${catalogue.length} games`);

  const browser = await launchChromium();
  try {
    const { page, problems, expectedFailures } = await openWatchedPage(browser, { origin, api });

    // Sign-in screen.
    await page.goto(origin + "/", { waitUntil: "load" });
    const form = page.locator(".login-card");
    await form.waitFor({ state: "visible" });
    check(await page.locator(".titlebar").isVisible(), "the title bar shows above the sign-in screen");
    check((await form.locator("h2").textContent()) === "Вход в аккаунт", "the sign-in screen shows");

    // A refused password: the server's own message in an error toast.
    expectedFailures.add("POST /v1/auth/login");
    // The answer is read through a route before the page gets it: the page reads its answers as
    // streams, after which the browser may no longer hand a listener their bodies.
    const login = `${api}/v1/auth/login`;
    let heard;
    const answered = new Promise((resolve) => (heard = resolve));
    await page.route(login, async (route) => {
      const answer = await route.fetch();
      heard({ status: answer.status(), body: await answer.json().catch(() => ({})) });
      await route.fulfill({ response: answer });
    });
    await submitSignIn(page, account.login, "not-the-password");
    const { status: refusedStatus, body: refusal } = await answered;
    await page.unroute(login);
    check(
      refusedStatus === 401 && typeof refusal.message === "string",
      `the platform refuses the password (${refusal.error})`,
    );
    const errorToast = page.locator(".toast.error").last();
    await errorToast.waitFor({ state: "visible" });
    check(
      (await errorToast.locator(".toast-title").textContent()) === "Не удалось войти",
      "an error toast says the sign-in failed",
    );
    check(
      (await errorToast.locator(".toast-body").textContent()) === refusal.message,
      `the toast carries the server's message: ${refusal.message}`,
    );
    const staleToast = await errorToast.getAttribute("data-toast-id");
    check(await form.isVisible(), "the sign-in screen stays after the refusal");
    expectedFailures.delete("POST /v1/auth/login");

    // The right password: the shell with the home screen.
    await submitSignIn(page, account.login, account.password);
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
      (
        await page.locator(".toast.error").evaluateAll((els) => els.map((el) => el.getAttribute("data-toast-id")))
      ).filter((id) => id !== staleToast);
    // The refusal toast from before is left out of the screenshots.
    const shoot = (name) =>
      shootPage(page, join(shotDir, name), `.toast[data-toast-id="${staleToast}"] { display: none !important; }`);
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
      check(
        problems.length === before,
        `${label} shows "${heading}" without errors${problems.length > before ? ": " + problems.slice(before).join("; ") : ""}`,
      );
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

runE2e("sign-in flow e2e", main);
