// Two players on one computer: Alice installed Moth Lantern and the demo; Carol owns only the demo.
// The home's count says what is installed on the computer, and the continue tile offers each
// player a game they can play: Alice her Moth Lantern, Carol the demo, whose «Играть» starts it.
//
//   node e2e/continue-tile.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

import { installFakeShell } from "./fakeShell.mjs";
import {
  asPlayer,
  check,
  launchChromium,
  openWatchedPage,
  playerSwitches,
  recordToasts,
  runE2e,
  seedAccounts as accounts,
  servePageAndPlatform,
  shoot,
  stopPlatform,
} from "./support.mjs";

const repoRoot = resolve(import.meta.dirname, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

// Alice's installs, in the order the launcher lists them: the one Carol does not own first.
const installedSlugs = ["moth-lantern", "pelmoran-demo"];

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const alice = await asPlayer(api, accounts.alice);
    const carol = await asPlayer(api, accounts.carol);
    const titles = new Map();
    const installed = [];
    for (const slug of installedSlugs) {
      const game = await alice.call("GET", `/v1/games/${slug}?platform=linux-x64`);
      const build = game.branches.find((b) => b.name === "stable")?.build;
      check(build !== undefined, `the platform has a stable build of ${slug}`);
      titles.set(slug, game.title);
      installed.push({
        slug,
        branch: "stable",
        version: build.version,
        build_id: build.id,
        dir: `/tmp/${slug}`,
        complete: true,
        size: 4 << 20,
      });
    }
    const carolOwns = new Set((await carol.call("GET", "/v1/library?platform=linux-x64")).map((g) => g.slug));
    check(!carolOwns.has("moth-lantern") && carolOwns.has("pelmoran-demo"), "Carol owns the demo and not Moth Lantern");

    const { page, problems, allowFailure } = await openWatchedPage(browser, { origin, api });
    await page.addInitScript(recordToasts);
    await page.addInitScript(installFakeShell, { installed });
    await page.addInitScript(() => {
      const settings = JSON.parse(localStorage.getItem("pm-settings"));
      localStorage.setItem("pm-settings", JSON.stringify({ ...settings, auto_update_games: false }));
    });
    const { signIn, signOut } = playerSwitches(page, api, allowFailure);
    const tile = page.locator(".home-tile").filter({ hasText: /Продолжить|Библиотека/ });
    const running = () => page.evaluate(() => [...window.__fakeShell.running]);

    await page.goto(origin + "/#/", { waitUntil: "load" });
    const cases = [
      { who: "Alice", account: accounts.alice, offered: "moth-lantern" },
      { who: "Carol", account: accounts.carol, offered: "pelmoran-demo" },
    ];
    for (const { who, account, offered } of cases) {
      await signIn(account);
      await page.locator(".home-head").waitFor();
      const head = (await page.locator(".home-head").innerText()).replace(/\s+/g, " ");
      check(head.includes("2 игры установлены"), `${who}: the home counts both games on this computer («${head}»)`);
      const title = tile.locator(".home-tile-title");
      await title.waitFor();
      check(
        (await title.innerText()) === titles.get(offered),
        `${who}: the continue tile offers ${titles.get(offered)} (it shows «${await title.innerText()}»)`,
      );
      await shoot(page, join(shotDir, `continue-tile-${who.toLowerCase()}-chromium.png`));
      await tile.hover();
      await tile.getByRole("button", { name: "Играть" }).click();
      await page.waitForFunction((slug) => window.__fakeShell.running.has(slug), offered);
      check((await running()).includes(offered), `${who}: «Играть» starts ${offered}`);
      const failed = (await page.evaluate(() => window.__toastTitles)).filter((t) => t.includes("Не удалось"));
      check(failed.length === 0, `${who}: no launch failure (${failed.join(", ")})`);
      await page.evaluate((slug) => window.__fakeShell.running.delete(slug), offered);
      await page.evaluate(
        (slug) => window.__fakeShell.emit("game-state", { slug, running: false, play_seconds: 1 }),
        offered,
      );
      await signOut();
    }
    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("continue tile e2e", main);
