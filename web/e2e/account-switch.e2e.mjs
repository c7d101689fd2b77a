// One computer, two accounts: Alice signs in, looks at her wallet and messages, signs out, and
// Carol signs in at once. Carol's wallet button, messages list and sidebar counters must be her
// own, asked for with her token after her sign-in, with nothing of Alice's left on screen.
//
//   node e2e/account-switch.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

import {
  check,
  launchChromium,
  openWatchedPage,
  runE2e,
  seedAccounts as accounts,
  servePageAndPlatform,
  shoot,
  stopPlatform,
  submitSignIn,
  waitMs,
} from "./support.mjs";

const repoRoot = resolve(import.meta.dirname, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

// What the platform itself says each account should see.
async function seenBy(api, { login, password }) {
  const signIn = await fetch(`${api}/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login, password, client: "launcher", device_id: "dev-00000000000000000000000000000000" }),
  });
  const { access_token: token, user } = await signIn.json();
  const get = async (path) => (await fetch(api + path, { headers: { Authorization: `Bearer ${token}` } })).json();
  const [wallet, conversations, requests, trades] = await Promise.all(
    ["/v1/wallet", "/v1/messages/conversations", "/v1/friends/requests", "/v1/trades"].map(get),
  );
  const counts = [
    ["Друзья", requests.incoming.length],
    ["Сообщения", conversations.reduce((sum, c) => sum + (c.unread ?? 0), 0)],
    ["Обмены", trades.incoming.length],
  ];
  return {
    user,
    balance: wallet.balance,
    conversations: conversations.map((c) => c.user.display_name),
    badges: counts.filter(([, n]) => n > 0).map(([item, n]) => `${item}: ${n} новых`),
  };
}

// "1 321,90 ₽" → 132190
const kopecks = (text) => Math.round(Number(text.replace(/[^\d,]/g, "").replace(",", ".")) * 100);

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const alice = await seenBy(api, accounts.alice);
    const carol = await seenBy(api, accounts.carol);
    check(alice.balance !== carol.balance, `the two wallets differ (${alice.balance} and ${carol.balance} kopecks)`);
    check(alice.conversations.includes(carol.user.display_name), "Alice has a conversation with Carol");

    const { page, problems } = await openWatchedPage(browser, { origin, api });
    // Who asked for what: the bearer token names the account.
    const tokens = new Map();
    const asked = [];
    page.on("request", (r) => {
      const url = r.url();
      if (!url.startsWith(api + "/")) return;
      const bearer = r.headers().authorization?.replace("Bearer ", "") ?? "";
      asked.push({ path: new URL(url).pathname, bearer });
    });
    // The sign-in answers are read here before the page gets them: the page reads its answers as
    // streams, after which the browser may no longer hand a listener their bodies.
    await page.route(api + "/v1/auth/login", async (route) => {
      const answer = await route.fetch();
      if (answer.status() === 200) {
        const body = await answer.json().catch(() => null);
        if (body?.access_token) tokens.set(body.access_token, body.user.username);
      }
      await route.fulfill({ response: answer });
    });

    const pill = page.locator(".titlebar .wallet-pill");
    const conversationNames = () => page.locator(".conv-list .conv-item b").allTextContents();
    const badges = () =>
      page
        .locator("aside.sidebar .nav-item")
        .evaluateAll((items) =>
          items
            .filter((item) => item.querySelector(".nav-count"))
            .map(
              (item) =>
                `${item.querySelector("span").textContent}: ${item.querySelector(".nav-count").getAttribute("aria-label")}`,
            ),
        );
    const waitFor = async (what, read, want) => {
      const until = Date.now() + waitMs;
      let seen = await read();
      while (JSON.stringify(seen) !== JSON.stringify(want) && Date.now() < until) {
        await page.waitForTimeout(50);
        seen = await read();
      }
      check(JSON.stringify(seen) === JSON.stringify(want), `${what}: ${JSON.stringify(seen)}`);
    };

    const signIn = async ({ login, password }) => {
      await submitSignIn(page, login, password);
      await page.locator(".shell").waitFor({ state: "visible" });
    };

    await page.goto(origin + "/#/messages", { waitUntil: "load" });
    await signIn(accounts.alice);
    await pill.waitFor();
    check(
      kopecks(await pill.textContent()) === alice.balance,
      `Alice's wallet button shows ${await pill.textContent()}`,
    );
    await waitFor("Alice's messages list", conversationNames, alice.conversations);
    await waitFor("Alice's sidebar counters", badges, alice.badges);

    // Out through the account screen, and Carol in at once.
    await page.evaluate(() => (location.hash = "#/account"));
    await page.getByRole("tab", { name: "Безопасность" }).click();
    await page.getByRole("button", { name: "Выйти здесь" }).click();
    await page.locator(".login-card").waitFor();
    check(
      (await page.evaluate(() => localStorage.getItem("pm-secret-refresh_token"))) === null,
      "the sign-out forgot Alice's stored sign-in",
    );
    const signedOutAt = asked.length;
    await signIn(accounts.carol);

    await page.locator("aside.sidebar a.nav-item[href='#/messages']").click();
    await pill.waitFor();
    await waitFor("Carol's wallet button", async () => kopecks(await pill.textContent()), carol.balance);
    await waitFor("Carol's messages list", conversationNames, carol.conversations);
    await waitFor("Carol's sidebar counters", badges, carol.badges);

    // Named now: a call may go out before the sign-in answer that named its token was read here.
    const after = asked
      .slice(signedOutAt)
      .map(({ path, bearer }) => ({ path, who: tokens.get(bearer) ?? (bearer ? "?" : "-") }));
    for (const path of ["/v1/wallet", "/v1/messages/conversations", "/v1/friends/requests", "/v1/trades"]) {
      check(
        after.some((a) => a.path === path && a.who === "carol"),
        `${path} was asked for again, with Carol's token`,
      );
    }
    const withAlice = after.filter((a) => a.who === "alice");
    check(
      withAlice.length === 0,
      `no call with Alice's token after her sign-out${withAlice.length ? ": " + JSON.stringify(withAlice) : ""}`,
    );

    await shoot(page, join(shotDir, "account-switch-chromium.png"));
    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("account switch e2e", main);
