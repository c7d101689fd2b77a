// The browser sign-in in the launcher's page (a stand-in for the shell that hands return links in
// as the launcher does): the player presses «Google», types a wrong password, and the browser's
// return link then signs them in; the same link delivered again says nothing; a browser sign-in
// that a password sign-in replaced says so when its link comes, and one the player signed out of
// since says that; of two «Google» presses, the first tab's link leaves the second's to sign in.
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
    await page.addInitScript(() => {
      window.__toastTexts = [];
      new MutationObserver(() => {
        for (const el of document.querySelectorAll(".toast")) {
          if (el.dataset.seen) continue;
          el.dataset.seen = "1";
          const part = (name) => el.querySelector(name)?.textContent ?? "";
          window.__toastTexts.push(`${part(".toast-title")} / ${part(".toast-body")}`);
        }
      }).observe(document, { childList: true, subtree: true });
    });
    allowFailure((request, status) => status === 401 && new URL(request.url()).pathname === "/v1/auth/login");
    // From the two tabs on: the first brings a code made for the verifier the second press replaced.
    let firstTabOut = false;
    allowFailure(
      (request, status) =>
        firstTabOut && status === 400 && new URL(request.url()).pathname === "/v1/auth/oauth/exchange",
    );
    const players = playerSwitches(page, api, allowFailure);
    await page.goto(origin + "/#/", { waitUntil: "load" });
    const form = page.locator(".login-card");

    // «Google» hands the provider's page to the browser; what the browser was given last.
    async function startGoogle() {
      const before = await page.evaluate(() => window.__fakeShell.opened.length);
      await form.getByRole("button", { name: "Google" }).click();
      await page.waitForFunction((n) => window.__fakeShell.opened.length > n, before);
      return page.evaluate(() => window.__fakeShell.opened.at(-1));
    }
    const arrives = (link) => page.evaluate((l) => window.__fakeShell.emit("deep-link", l), link);
    const toasts = () => page.locator(".toast").allInnerTexts();
    // Every toast shown since the page loaded, title and body, also those gone since.
    const seen = () => page.evaluate(() => window.__toastTexts);
    let exchanges = 0;
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/v1/auth/oauth/exchange") exchanges += 1;
    });
    // A link delivered to the page with `error` set: its toast comes at once, after every toast
    // that the links delivered before it gave without asking the platform.
    async function settled() {
      const before = (await seen()).length;
      await arrives("pelmoran://auth/callback?error=settled");
      await page.waitForFunction((n) => window.__toastTexts.length > n, before);
    }
    const signedInAs = async (name) =>
      (await page.locator(".user-chip").count()) > 0 && (await page.locator(".user-chip").innerText()).includes(name);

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

    // The faults below are gathered, so that one run names each of them.
    const faults = [];
    const expect = (cond, message) => {
      if (cond) console.log(`ok - ${message}`);
      else faults.push(message);
    };

    // 1b. The same link once more, as a second start delivers it: the sign-in it made stays, and
    // nothing says it was not started here.
    {
      const shown = (await seen()).length;
      const asked = exchanges;
      await arrives(link);
      await settled();
      const said = (await seen()).slice(shown, -1);
      expect(said.length === 0, `the link delivered again shows nothing (${said.join(" | ")})`);
      expect(exchanges === asked, "the link delivered again is not exchanged again");
      expect(await signedInAs("Алиса"), "Alice stays signed in");
    }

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

    // 3. «Google», Carol's password, then she signs out: the late link names the sign-out.
    await players.signOut();
    {
      const late = await returnLink(await startGoogle(), "alice@pelmoran.test");
      await players.signIn(accounts.carol);
      await players.signOut();
      const shown = (await seen()).length;
      await arrives(late);
      await page.waitForFunction((n) => window.__toastTexts.length > n, shown);
      const said = (await seen()).slice(shown);
      expect(
        said.length === 1 &&
          said[0].includes(
            "Вход через браузер отменён, потому что вы вышли из аккаунта — нажмите кнопку входа ещё раз",
          ),
        `the late link after the sign-out names the sign-out (${said.join(" | ")})`,
      );
      expect(!(await signedInAs("")), "nobody is signed in");
    }

    // 4. «Google» pressed twice, two browser tabs: the first tab's link cannot use the second's
    // sign-in up; the second tab's link signs Alice in.
    {
      const first = await returnLink(await startGoogle(), "alice@pelmoran.test");
      const second = await returnLink(await startGoogle(), "alice@pelmoran.test");
      const shown = (await seen()).length;
      firstTabOut = true;
      await arrives(first);
      await page.waitForFunction((n) => window.__toastTexts.length > n, shown);
      await arrives(second);
      // Signed in, or a second toast: the second link's own word.
      await page.waitForFunction(
        (n) => document.querySelector(".shell") !== null || window.__toastTexts.length > n + 1,
        shown,
      );
      await page.locator(".user-chip").or(page.locator(".login-card")).first().waitFor();
      expect(await signedInAs("Алиса"), "the second tab's link signs Alice in");
      const said = (await seen()).slice(shown);
      expect(
        !said.some((t) => t.includes("не начинался")),
        `nothing says the browser sign-in was not started here (${said.join(" | ")})`,
      );
      await shoot(page, join(shotDir, "browser-signin-two-tabs-chromium.png"));
    }
    check(faults.length === 0, `every case held${faults.length ? "; failed: " + faults.join("; ") : ""}`);

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("browser sign-in e2e", main);
