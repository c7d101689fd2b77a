// A write's answer that comes after the player changed: Alice saves her profile and sends Тэви a
// message, both answers held 5 s, and signs out at once; Carol signs in and opens her own
// conversation with Тэви. Nothing of Alice's writes may reach Carol's screen: no bubble, no toast,
// whether the held answers say yes or no.
//
//   node e2e/late-answer.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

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
const aliceToasts = ["Профиль сохранён", "Не удалось сохранить", "Сообщение не отправлено"];

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const alice = await asPlayer(api, accounts.alice);
    const carol = await asPlayer(api, accounts.carol);
    const friends = await alice.call("GET", "/v1/friends");
    const tavi = friends.find((f) => f.username === "tavi");
    check(tavi !== undefined, "Alice and Carol both know Тэви");
    const carolThread = await carol.call("GET", `/v1/messages/${tavi.id}`);
    check(
      Array.isArray(carolThread) && carolThread.length === 0,
      "the platform's record of Carol's thread with Тэви is empty",
    );

    const { page, problems, expectedFailures, allowFailure } = await openWatchedPage(browser, { origin, api });
    await page.addInitScript(recordToasts);

    // Alice's two writes, answered 5 s after they went out and not before Carol's thread is open,
    // however slow the machine; `refuse` answers them with a failure.
    let refuse = false;
    let carolIn = () => {};
    let carolInAt = null;
    const held = [];
    const hold = (answer) => async (route) => {
      if (route.request().method() === "GET") return route.fallback();
      const { given } = await holdAnswer(route, { ms: HOLD_MS, gate: carolInAt, refusal: refuse ? answer : null });
      held.push(given);
    };
    await page.route(
      `${api}/v1/users/me`,
      hold({ status: 401, json: { error: "session_revoked", message: "Сеанс завершён" } }),
    );
    await page.route(
      `${api}/v1/messages/${tavi.id}`,
      hold({ status: 400, json: { error: "bad_request", message: "Не доставлено" } }),
    );
    expectedFailures.add("PATCH /v1/users/me");
    expectedFailures.add(`POST /v1/messages/${tavi.id}`);

    const { signIn, signOut } = playerSwitches(page, api, allowFailure);
    const bubbles = page.locator("[data-testid=thread] .bubble");

    await page.goto(origin + "/#/", { waitUntil: "load" });
    for (const outcome of ["answered", "refused"]) {
      refuse = outcome === "refused";
      held.length = 0;
      carolInAt = new Promise((ok) => (carolIn = ok));
      const aliceText = `Алиса пишет (${outcome})`;

      await signIn(accounts.alice);
      await page.evaluate(() => (location.hash = "#/account"));
      await page.getByLabel("О себе").fill(`Новое о себе (${outcome})`);
      await page.getByRole("button", { name: "Сохранить" }).click();
      await page.evaluate((id) => (location.hash = `#/messages/${id}`), tavi.id);
      const composer = page.locator(".chat-input input");
      await composer.fill(aliceText);
      await composer.press("Enter");
      const until = Date.now() + 10000;
      while (held.length < 2 && Date.now() < until) await sleep(20);
      check(held.length === 2, `${outcome}: Alice's profile save and message are held`);

      await signOut();
      await signIn(accounts.carol);
      await page.evaluate((id) => (location.hash = `#/messages/${id}`), tavi.id);
      await page.locator("[data-testid=thread]").waitFor();
      await page.locator(".chat-first").waitFor();
      carolIn();
      await Promise.all(held);
      await page.waitForTimeout(2000);

      const thread = await page.locator("[data-testid=thread]").textContent();
      check(
        !thread.includes(aliceText) && (await bubbles.count()) === 0,
        `${outcome}: Carol's thread with Тэви stays empty`,
      );
      const titles = await page.evaluate(() => window.__toastTitles);
      const leaked = titles.filter((t) => aliceToasts.some((a) => t.includes(a)));
      check(
        leaked.length === 0,
        `${outcome}: no toast of Alice's writes on Carol's screen${leaked.length ? ": " + leaked.join(", ") : ""}`,
      );
      check(await page.locator(".shell").isVisible(), `${outcome}: Carol is still signed in`);
      await shoot(page, join(shotDir, `late-answer-${outcome}-chromium.png`));
      await signOut();
    }
    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("late answer e2e", main, 100000);
