// What the platform sends, whatever its shape, never blanks the window: with a conversation open,
// a live message whose body is an object is dropped while the shell stays drawn and the next
// message shows; a friends answer of another shape fails that load with «Повторить», and the retry
// draws the list once the answer is right again.
//
//   node e2e/live-shapes.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

import {
  asPlayer,
  check,
  launchChromium,
  openWatchedPage,
  runE2e,
  seedAccounts as accounts,
  servePageAndPlatform,
  shoot,
  stopPlatform,
  submitSignIn,
} from "./support.mjs";

const repoRoot = resolve(import.meta.dirname, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, problems } = await openWatchedPage(browser, { origin, api });
    const alice = (await asPlayer(api, accounts.alice)).user;
    const bob = (await asPlayer(api, { login: "bob", password: "bob-password" })).user;
    const from = { id: bob.id, username: bob.username, display_name: bob.display_name, avatar_url: null };
    const push = async (id, body) => {
      const message = { id, sender_id: bob.id, recipient_id: alice.id, body, created_at: new Date().toISOString() };
      const answer = await fetch(`${api}/__test/ws-push`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ user: "alice", message: { type: "message", message, from } }),
      });
      check(answer.ok, `the platform pushed message ${id}`);
    };

    await page.goto(origin + `/#/messages/${bob.id}`, { waitUntil: "load" });
    await submitSignIn(page, accounts.alice.login, accounts.alice.password);
    await page.locator(".shell").waitFor({ state: "visible" });
    const content = page.locator("main.content");
    await content.locator(".chat-input").waitFor();
    // The live socket signs in after the screen shows: the first message is pushed again (the page
    // files one id once) until the socket has taken it.
    const first = content.getByText("первое живое сообщение");
    for (let attempt = 1; ; attempt += 1) {
      await push("e2e-live-1", "первое живое сообщение");
      const shown = await first.waitFor({ timeout: 3000 }).then(
        () => true,
        () => false,
      );
      if (shown) break;
      if (attempt === 10) throw new Error("the live socket never delivered the first message");
    }
    check(true, "a well-formed live message shows in the open conversation");

    await push("e2e-live-2", { text: "hi" });
    await push("e2e-live-3", "третье живое сообщение");
    await content.getByText("третье живое сообщение").waitFor();
    check(
      await page.locator(".shell .sidebar").isVisible(),
      "the shell stays drawn after a message whose body is an object",
    );
    check((await page.getByText("[object Object]").count()) === 0, "the object body is drawn nowhere");
    await shoot(page, join(shotDir, "live-shapes-chat-chromium.png"));

    await page.evaluate(() => (location.hash = "#/news"));
    await content.locator("h1, h2, h3").first().waitFor();
    check((await content.innerText()).trim().length > 0, "another screen still draws");

    // The friends list answered in a wrapper object from the start: that load fails, the shell
    // stays.
    const friends = (url) => url.href.startsWith(api) && url.pathname === "/v1/friends";
    await page.route(friends, (route) => route.fulfill({ status: 200, json: { friends: [] } }));
    await page.evaluate(() => (location.hash = "#/friends"));
    await page.reload({ waitUntil: "load" });
    await page.locator(".shell").waitFor({ state: "visible" });
    const failed = content.getByRole("alert").filter({ hasText: "Не удалось загрузить друзей" });
    await failed.waitFor();
    check(await page.locator(".shell .sidebar").isVisible(), "a friends answer of another shape fails that load only");
    await shoot(page, join(shotDir, "live-shapes-friends-failed-chromium.png"));
    await page.unroute(friends);
    await failed.getByRole("button", { name: "Повторить" }).click();
    await failed.waitFor({ state: "detached" });
    await content.locator(".friend-row").first().waitFor();
    check(true, "«Повторить» draws the list once the answer is right");

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("live-shapes", main);
