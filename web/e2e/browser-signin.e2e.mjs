// The browser sign-in in the launcher's page (a stand-in for the shell that hands return links in
// as the launcher does): the player presses «Google», types a wrong password, and the browser's
// return link then signs them in; a browser sign-in that a password sign-in replaced says so when
// its link comes.
//
//   node e2e/browser-signin.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

import { installFakeShell } from "./fakeShell.mjs";
import {
  check,
  launchChromium,
  openWatchedPage,
  playerSwitches,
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

// What the provider's page does in the player's browser: the player allows the sign-in as `email`;
// the platform answers with the return link into the launcher.
async function returnLink(startUrl, email) {
  const start = new URL(startUrl);
  const page = await fetch(start);
  if (!page.ok) throw new Error(`the provider's page answered ${page.status}`);
  const provider = start.pathname.split("/").at(-2);
  const form = new URLSearchParams({
    code_challenge: start.searchParams.get("code_challenge") ?? "",
    client: start.searchParams.get("client") ?? "",
    email,
    action: "allow",
  });
  const answer = await fetch(`${start.origin}/v1/auth/oauth/${provider}/authorize`, { method: "POST", body: form });
  const link = (await answer.text()).match(/href="(pelmoran:\/\/[^"]+)"/)?.[1];
  if (!link) throw new Error("the platform gave no return link");
  return link.replaceAll("&amp;", "&");
}

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, problems, allowFailure } = await openWatchedPage(browser, { origin, api });
    await page.addInitScript(installFakeShell, { installed: [] });
    allowFailure((request, status) => status === 401 && new URL(request.url()).pathname === "/v1/auth/login");
    const players = playerSwitches(page, api, allowFailure);
    await page.goto(origin + "/#/", { waitUntil: "load" });
    const form = page.locator("form.login-card");

    // «Google» hands the provider's page to the browser; what the browser was given last.
    async function startGoogle() {
      const before = await page.evaluate(() => window.__fakeShell.opened.length);
      await form.getByRole("button", { name: "Google" }).click();
      await page.waitForFunction((n) => window.__fakeShell.opened.length > n, before);
      return page.evaluate(() => window.__fakeShell.opened.at(-1));
    }
    const arrives = (link) => page.evaluate((l) => window.__fakeShell.emit("deep-link", l), link);
    const toasts = () => page.locator(".toast").allInnerTexts();

    // 1. «Google», then a wrong password, then the return link.
    const link = await returnLink(await startGoogle(), "alice@pelmoran.test");
    await submitSignIn(page, accounts.alice.login, "not-the-password");
    await page.locator(".toast").filter({ hasText: "Не удалось войти" }).waitFor();
    await arrives(link);
    const refused = page.locator(".toast").filter({ hasText: "Вход не выполнен" });
    await page.locator(".shell").or(refused).first().waitFor();
    check(
      (await page.locator(".user-chip").count()) > 0 &&
        (await page.locator(".user-chip").innerText()).includes("Алиса"),
      "the return link signs Alice in after her wrong password",
    );
    const after = await toasts();
    check(!after.some((t) => t.includes("Вход не выполнен")), `no sign-in failure is shown (${after.join(" | ")})`);
    await shoot(page, join(shotDir, "browser-signin-after-wrong-password-chromium.png"));

    // 2. «Google», then Carol signs in with her password: the link that comes then says what happened.
    await players.signOut();
    const replaced = await returnLink(await startGoogle(), "alice@pelmoran.test");
    await players.signIn(accounts.carol);
    await arrives(replaced);
    const toast = page.locator(".toast").filter({ hasText: "Вход не выполнен" });
    await toast.waitFor();
    const said = await toast.innerText();
    check(
      said.includes("Вход через браузер отменён: вы уже вошли другим способом"),
      `the late link says the browser sign-in was dropped for Carol's («${said.replace(/\s+/g, " ")}»)`,
    );
    check((await page.locator(".user-chip").innerText()).includes("Кэрол"), "Carol stays signed in");
    await shoot(page, join(shotDir, "browser-signin-replaced-chromium.png"));

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("browser sign-in e2e", main);
