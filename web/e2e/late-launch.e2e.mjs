// A launch whose ticket comes after the player changed: Alice presses «Играть», the platform's
// launch answer is held 5 s, and meanwhile she signs out and Carol signs in. The game must not
// start with Alice's ticket over Carol's screen: no launch_game call, no toast of Alice's launch,
// nothing running on Carol's home, whether the held answer gives the ticket or refuses it. The page
// runs with a stand-in for the launcher's bridge that records the native calls.
//
//   node e2e/late-launch.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

import { installFakeShell } from "./fakeShell.mjs";
import {
  asPlayer,
  check,
  holdAnswer,
  launchChromium,
  openWatchedPage,
  playerSwitches,
  recordToasts,
  runE2e,
  seedAccounts as accounts,
  servePageAndPlatform,
  shoot,
  sleep,
  stopPlatform,
} from "./support.mjs";

const repoRoot = resolve(import.meta.dirname, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

const HOLD_MS = 5000;
// Both players own the demo; it is installed on this computer at the platform's current build.
const slug = "pelmoran-demo";
const launchToasts = ["Не удалось запустить", "Подтвердите почту", "Проверяем файлы игры"];

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const alice = await asPlayer(api, accounts.alice);
    const game = await alice.call("GET", `/v1/games/${slug}?platform=linux-x64`);
    const build = game.branches.find((b) => b.name === "stable")?.build;
    check(build !== undefined, `the platform has a stable build of ${slug}`);

    const { page, problems, expectedFailures, allowFailure } = await openWatchedPage(browser, { origin, api });
    await page.addInitScript(recordToasts);
    await page.addInitScript(installFakeShell, {
      installed: [
        {
          slug,
          branch: "stable",
          version: build.version,
          build_id: build.id,
          dir: "/tmp/g",
          complete: true,
          size: 4 << 20,
        },
      ],
    });
    // No update or launcher check of its own in the middle of the checks.
    await page.addInitScript(() => {
      const settings = JSON.parse(localStorage.getItem("pm-settings"));
      localStorage.setItem("pm-settings", JSON.stringify({ ...settings, auto_update_games: false }));
    });

    // Alice's launch request, answered 5 s after it went out and not before Carol is in, however
    // slow the machine; `refuse` answers it with a refusal.
    let refuse = false;
    let carolIn = () => {};
    let carolInAt = null;
    let held = null;
    const refusal = { status: 409, json: { error: "launch_refused", message: "Запуск отклонён" } };
    await page.route(`${api}/v1/games/${slug}/launch`, async (route) => {
      held = (await holdAnswer(route, { ms: HOLD_MS, gate: carolInAt, refusal: refuse ? refusal : null })).given;
    });
    expectedFailures.add(`POST /v1/games/${slug}/launch`);
    const { signIn, signOut } = playerSwitches(page, api, allowFailure);
    const launchCalls = () => page.evaluate(() => window.__fakeShell.calls.filter((c) => c === "launch_game").length);

    await page.goto(origin + "/#/", { waitUntil: "load" });
    for (const outcome of ["answered", "refused"]) {
      refuse = outcome === "refused";
      held = null;
      carolInAt = new Promise((ok) => (carolIn = ok));

      await signIn(accounts.alice);
      await page.evaluate((s) => (location.hash = `#/games/${s}`), slug);
      await page.getByRole("button", { name: "Играть" }).click();
      const until = Date.now() + 10000;
      while (held === null && Date.now() < until) await sleep(20);
      check(held !== null, `${outcome}: Alice's launch request is held`);

      await signOut();
      await signIn(accounts.carol);
      await page.locator(".home-head").waitFor();
      carolIn();
      await held;
      // The answer is in; whatever it would start has had its time.
      await page.waitForTimeout(2000);

      check((await launchCalls()) === 0, `${outcome}: no launch_game call with Alice's ticket`);
      const titles = await page.evaluate(() => window.__toastTitles);
      const leaked = titles.filter((t) => launchToasts.some((a) => t.includes(a)));
      check(
        leaked.length === 0,
        `${outcome}: no toast of Alice's launch on Carol's screen${leaked.length ? ": " + leaked.join(", ") : ""}`,
      );
      check((await page.getByText("Сейчас запущена").count()) === 0, `${outcome}: Carol's home shows no game running`);
      check(await page.locator(".shell").isVisible(), `${outcome}: Carol is still signed in`);
      await shoot(page, join(shotDir, `late-launch-${outcome}-chromium.png`));
      await signOut();
    }
    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("late launch e2e", main);
