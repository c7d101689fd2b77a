// What a player meets at the page's edges, in a real layout: short labels, numbers and button texts
// never break, from the smallest window up; loads that fail say so (not "empty", not "not found");
// one long word of player text stays inside its box; Ctrl+K does nothing behind a dialog; the next
// player starts on home; an emoji of the page's own texts is drawn.
//
//   node e2e/page-edges.e2e.mjs [dist-dir] [screenshot-dir]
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

const longWord = "Оченьдлинноесловобезединогопробела".repeat(4);

// Labels, numbers and button texts drawn on more than one line: a text of one of these elements
// whose boxes stand on more than one line.
const brokenLabels = (page, selector) =>
  page.locator(selector).evaluateAll((els) => {
    const broken = new Set();
    for (const el of els) {
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const boxes = [...range.getClientRects()].filter((r) => r.width > 0).sort((a, b) => a.top - b.top);
        let lines = 0;
        let bottom = -Infinity;
        for (const box of boxes) {
          if (box.top >= bottom - 1) lines += 1;
          bottom = Math.max(bottom, box.bottom);
        }
        if (lines > 1) broken.add(node.textContent.trim());
      }
    }
    return [...broken];
  });
const labelSelector =
  "button, .tab, .chip, .badge, .eyebrow, .big, .num, .nav-item span, .wallet-pill, .showcase-card b, .showcase-card .row > span, .showcase-card.row > span";

// Elements whose content runs out of their own box sideways.
const overflowing = (page, selector) =>
  page
    .locator(selector)
    .evaluateAll((els) =>
      els
        .filter((el) => el.scrollWidth > el.clientWidth + 1)
        .map((el) => `${el.className}: ${el.scrollWidth} > ${el.clientWidth}`),
    );

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    // Long player text where the profile head and a trade card show it.
    const alice = await asPlayer(api, accounts.alice);
    const carol = await asPlayer(api, accounts.carol);
    await alice.call("PATCH", "/v1/users/me", { bio: longWord, real_name: longWord.slice(0, 60) });
    const [mine] = await alice.call("GET", "/v1/inventory");
    await alice.call("POST", "/v1/trades", { to_user_id: carol.user.id, give: [mine.id], take: [], message: longWord });
    const trades = await alice.call("GET", "/v1/trades");
    check(
      trades.outgoing.some((t) => t.message === longWord),
      "Alice offered Carol a trade with a long message",
    );
    // An item page the page has not loaded yet.
    const otherItem = (await alice.call("GET", "/v1/market/items?limit=100")).items.find(
      (i) => i.id !== mine.def.id,
    ).id;

    const { page, problems, expectedFailures } = await openWatchedPage(browser, { origin, api });
    const signIn = async ({ login, password }) => {
      await submitSignIn(page, login, password);
      await page.locator(".shell").waitFor({ state: "visible" });
    };
    const go = (hash) => page.evaluate((h) => (location.hash = h), hash);

    // The smallest window and a wide one: the sign-in screen's showcase keeps its labels whole.
    for (const width of [1040, 1440]) {
      await page.setViewportSize({ width, height: 660 });
      await page.goto(origin + "/#/u/alice", { waitUntil: "load" });
      await page.locator(".showcase-card").first().waitFor();
      // Measured in the page's own fonts, not the fallback drawn before they are in, and with the
      // cards standing straight: the lines of tilted text overlap in the page's boxes.
      await page.evaluate(() => document.fonts.ready);
      const straight = await page.addStyleTag({
        content: ".showcase-card { rotate: none !important; transform: none !important; animation: none !important; }",
      });
      const broken = await brokenLabels(page, labelSelector);
      await straight.evaluate((el) => el.remove());
      check(
        broken.length === 0,
        `at ${width} px the sign-in screen's labels stay on one line${broken.length ? ": " + broken.join(" | ") : ""}`,
      );
      if (width === 1040) await shoot(page, join(shotDir, "edges-signin-1040-chromium.png"));
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await signIn(accounts.alice);
    await page.locator(".profile-bio").waitFor();
    check(
      (await overflowing(page, ".profile-head, .profile-head *")).length === 0,
      "the profile head holds a long bio and real name",
    );
    await shoot(page, join(shotDir, "edges-long-profile-chromium.png"));

    await go("#/trades");
    await page.getByRole("tab", { name: /^Исходящие/ }).click();
    await page.locator(".trade-message").first().waitFor();
    check((await overflowing(page, ".trade-card, .trade-card *")).length === 0, "a trade card holds a long message");
    await shoot(page, join(shotDir, "edges-long-trade-chromium.png"));

    // A toast with one long word.
    await page.route(`${api}/v1/users/me`, (route) =>
      route.request().method() === "PATCH"
        ? route.fulfill({ status: 400, json: { error: "invalid_field", message: longWord } })
        : route.fallback(),
    );
    expectedFailures.add("PATCH /v1/users/me");
    await go("#/account");
    await page.getByRole("button", { name: "Сохранить" }).click();
    await page.locator(".toast.error").waitFor();
    check((await overflowing(page, ".toast, .toast *")).length === 0, "a toast holds a long word");
    await shoot(page, join(shotDir, "edges-long-toast-chromium.png"));
    await page.unroute(`${api}/v1/users/me`);

    // Ctrl+K behind the sell dialog, then Enter: the dialog and the typed price stay.
    await go("#/inventory");
    await page.locator(".item-tile").first().click();
    await page.getByRole("button", { name: "Продать на площадке" }).click();
    const price = page.getByLabel(/^Покупатель платит, ₽/);
    await price.fill("12,50");
    await page.keyboard.press("Control+k");
    await page.keyboard.press("Enter");
    check(await page.getByRole("dialog").isVisible(), "Ctrl+K and Enter behind the sell dialog leave it open");
    check(
      (await price.inputValue()) === "12,50" && (await price.evaluate((el) => el === document.activeElement)),
      "the price keeps its text and the focus",
    );
    await page.keyboard.press("Escape");

    // The platform unreachable: lists and records say they could not be loaded.
    await page.route(`${api}/v1/**`, (route) => route.abort("connectionrefused"));
    problems.length = 0;
    for (const [hash, failed, wrong, shot] of [
      ["#/market", "Не удалось загрузить площадку", "Площадка пока пуста", "edges-failed-market-chromium.png"],
      ["#/games/pelmoran-demo", "Не удалось загрузить игру", "Игра не найдена", "edges-failed-game-chromium.png"],
      [`#/market/item/${otherItem}`, "Не удалось загрузить предмет", "Предмет не найден", null],
    ]) {
      await go(hash);
      await page.getByText(failed).waitFor({ timeout: 20000 });
      check((await page.getByText(wrong).count()) === 0, `${hash} unreachable says «${failed}», not «${wrong}»`);
      check(await page.getByRole("button", { name: "Повторить" }).isVisible(), `${hash} offers «Повторить»`);
      if (shot) await shoot(page, join(shotDir, shot));
    }
    await page.unroute(`${api}/v1/**`);
    problems.length = 0;

    // At the smallest window no short label, number or button text of the screens breaks.
    await page.setViewportSize({ width: 1040, height: 660 });
    for (const [hash, ready] of [
      ["#/", ".home-featured"],
      ["#/games/moth-lantern", ".game-action-bar"],
      ["#/market", ".item-tile"],
      ["#/market/item/d-moth-wings", ".buy-box"],
      ["#/inventory", ".item-tile"],
      ["#/wallet", ".wallet-history [role=row]"],
      ["#/friends", ".friend-row"],
      ["#/trades", ".trades-page"],
      ["#/account", ".account-bg"],
      ["#/u/alice", ".profile-bio"],
    ]) {
      await go(hash);
      await page.locator(ready).first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      const broken = await brokenLabels(page, labelSelector);
      check(
        broken.length === 0,
        `at 1040 px ${hash} keeps its labels on one line${broken.length ? ": " + broken.join(" | ") : ""}`,
      );
    }
    await page.setViewportSize({ width: 1280, height: 800 });

    // Out, and Carol in: she starts on home, and her empty thread greets her with an emoji.
    await go("#/account");
    await page.getByRole("tab", { name: "Безопасность" }).click();
    await page.getByRole("button", { name: "Выйти здесь" }).click();
    await page.locator(".login-card").waitFor();
    await signIn(accounts.carol);
    check((await page.evaluate(() => location.hash)) === "#/", "Carol starts on home, not on Alice's last page");
    const tavi = (await carol.call("GET", "/v1/friends")).find((f) => f.username === "tavi");
    await go(`#/messages/${tavi.id}`);
    await page.locator(".chat-first").waitFor();
    await shoot(page, join(shotDir, "edges-emoji-chromium.png"));
    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("page edges e2e", main, 150000);
