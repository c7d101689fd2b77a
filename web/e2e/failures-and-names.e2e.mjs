// One load failing at a time where money or a player's own data depends on it, and names longer
// than any the platform gives, in a real layout:
// - the sell dialog whose item record failed prices nothing on stand-in rates, and prices with the
//   item's own rates once asked again;
// - an item page whose wallet failed says so and does not take the balance as 0;
// - a failed player search in the add-friend dialog says so;
// - the player's own inventory refused with 403 is a failed load, never a hidden inventory;
// - a 100-character name and 40 × U+FDFD on a trade card and as a comment's author stay in their
//   boxes at 1040 and 1280 px: the page never scrolls sideways;
// - the unconfirmed e-mail's banner leaves the chat's input inside the window.
//
//   node e2e/failures-and-names.e2e.mjs [dist-dir] [screenshot-dir]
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

const longNames = ["Константинопольская".repeat(6).slice(0, 100), "\uFDFD".repeat(40)];
const serverError = { status: 500, json: { error: "internal", message: "Ошибка сервера (500)" } };

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, problems, allowFailure } = await openWatchedPage(browser, { origin, api });
    allowFailure((request, status) => request.method() === "GET" && (status === 500 || status === 403));
    await page.goto(origin + "/#/", { waitUntil: "load" });
    await submitSignIn(page, accounts.carol.login, accounts.carol.password);
    await page.locator(".shell").waitFor({ state: "visible" });
    const content = page.locator("main.content");
    const go = (hash) => page.evaluate((h) => (location.hash = h), hash);

    // The sell dialog with the item's record failing.
    const itemRecord = `${api}/v1/market/items/d-bg-plain`;
    await page.route(itemRecord, (route) => route.fulfill(serverError));
    await go("#/inventory");
    await content.locator(".item-tile", { hasText: "Тёмный фон" }).click();
    await content.getByRole("button", { name: "Продать на площадке" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel(/^Покупатель платит, ₽/).fill("100");
    await dialog.getByRole("alert").filter({ hasText: "Не удалось загрузить комиссии" }).waitFor();
    const failedText = await dialog.innerText();
    check(
      !/Комиссия площадки|86,97|Вы получите/.test(failedText),
      "the sell dialog shows no stand-in rates and no net amount after the failure",
    );
    check(
      await dialog.getByRole("button", { name: /^Выставить за 100 ₽/ }).isDisabled(),
      "nothing is listed on rates not known",
    );
    await shoot(page, join(shotDir, "failures-sell-rates-chromium.png"));
    await page.unroute(itemRecord);
    await dialog.getByRole("button", { name: "Повторить" }).click();
    await dialog.getByText("Комиссия площадки 5% и игры 0%").waitFor();
    check(
      (await dialog.getByLabel(/^Вы получите, ₽/).inputValue()) === "95,24",
      "asked again, 100 ₽ gives 95,24 at the item's own rates",
    );
    await page.keyboard.press("Escape");

    // The item page with the wallet failing.
    const wallet = (url) => url.href.startsWith(api) && url.pathname === "/v1/wallet";
    await page.route(wallet, (route) => route.fulfill(serverError));
    // Asked for afresh: the title bar holds the wallet from the sign-in.
    await go("#/market/item/d-firefly-jar");
    await page.reload({ waitUntil: "load" });
    const buyBox = content.locator(".buy-box");
    await buyBox.getByRole("alert").filter({ hasText: "Не удалось загрузить баланс" }).waitFor({ timeout: 20000 });
    const buyButtons = content.getByRole("button", { name: "Купить" });
    const enabled = await buyButtons.evaluateAll((els) => els.map((el) => !el.disabled));
    check(
      enabled.length > 0 && enabled.every(Boolean),
      `«Купить» is not held back by a balance not known (${enabled.join(",")})`,
    );
    await shoot(page, join(shotDir, "failures-item-wallet-chromium.png"));
    await page.unroute(wallet);

    // The add-friend search failing.
    await page.route(`${api}/v1/users/search**`, (route) => route.fulfill(serverError));
    await go("#/friends");
    await content.getByRole("button", { name: "Добавить", exact: true }).click();
    await dialog.getByRole("textbox").fill("ta");
    await dialog.getByRole("alert").filter({ hasText: "Не удалось выполнить поиск" }).waitFor({ timeout: 20000 });
    check(!(await dialog.innerText()).includes("Никого не нашли"), "a failed search is not «nobody found»");
    await shoot(page, join(shotDir, "failures-friend-search-chromium.png"));
    await page.keyboard.press("Escape");
    await page.unroute(`${api}/v1/users/search**`);

    // The player's own inventory refused.
    const inventory = (url) => url.href.startsWith(api) && url.pathname === "/v1/inventory";
    await page.route(inventory, (route) =>
      route.fulfill({ status: 403, json: { error: "forbidden", message: "Доступ запрещён" } }),
    );
    await go("#/inventory");
    // The query's cache still holds the earlier answer: ask for it afresh.
    await page.reload({ waitUntil: "load" });
    await page.locator(".shell").waitFor({ state: "visible" });
    await content.getByRole("alert").filter({ hasText: "Не удалось загрузить инвентарь" }).waitFor({ timeout: 20000 });
    check(!(await content.innerText()).includes("скрыт"), "the owner is never told their own inventory is hidden");
    await shoot(page, join(shotDir, "failures-own-inventory-chromium.png"));
    await page.unroute(inventory);

    // Long names where the trade card and a comment show them.
    for (const name of longNames) {
      const rename = (value) => {
        if (Array.isArray(value)) return value.map(rename);
        if (value && typeof value === "object") {
          const out = {};
          for (const [k, v] of Object.entries(value)) out[k] = k === "display_name" ? name : rename(v);
          return out;
        }
        return value;
      };
      const longer = async (route) => {
        if (route.request().method() !== "GET") return route.fallback();
        const answer = await route.fetch();
        return route.fulfill({ response: answer, json: rename(await answer.json()) });
      };
      const named = (url) => url.href.startsWith(api) && /^\/v1\/(trades|users\/[^/]+\/comments)$/.test(url.pathname);
      await page.route(named, longer);
      for (const [hash, ready, pair] of [
        ["#/trades", ".trade-card", [".trade-partner", ".trade-head > .badge"]],
        ["#/u/alice", ".comment-author", [".comment-author", ".comment-when"]],
      ]) {
        for (const width of [1040, 1280]) {
          await page.setViewportSize({ width, height: 800 });
          await go("#/settings");
          await content.getByRole("heading", { name: "Настройки", level: 1 }).waitFor();
          await go(hash);
          // Asked for afresh, so the longer names come in.
          await page.reload({ waitUntil: "load" });
          await page.locator(".shell").waitFor({ state: "visible" });
          if (hash === "#/trades") await content.getByRole("tab", { name: /^Исходящие/ }).click();
          await content
            .locator(ready)
            .filter({ hasText: name.slice(0, 10) })
            .first()
            .waitFor();
          await content.locator(ready).first().scrollIntoViewIfNeeded();
          await page.evaluate(() => document.fonts.ready);
          const [scroll, client] = await content.evaluate((el) => [el.scrollWidth, el.clientWidth]);
          check(
            scroll <= client + 1,
            `${hash} at ${width} px with a ${name.length}-character name: no sideways scroll (${scroll} ≤ ${client})`,
          );
          const [a, b] = await Promise.all(pair.map((sel) => content.locator(sel).first().boundingBox()));
          check(a && b && a.x + a.width <= b.x + 1, `${hash} at ${width} px: the name ends before ${pair[1]} begins`);
          if (width === 1040) {
            const tag = hash === "#/trades" ? "trade" : "comment";
            await shoot(
              page,
              join(shotDir, `long-name-${tag}-${name === longNames[0] ? "100" : "fdfd"}-1040-chromium.png`),
            );
          }
        }
      }
      await page.unroute(named, longer);
    }

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);

    // Bob has not confirmed his e-mail: the banner stands above the chat, whose input stays in the
    // window, and the page does not scroll.
    const carolId = (await asPlayer(api, accounts.carol)).user.id;
    const bob = await openWatchedPage(browser, { origin, api });
    for (const height of [660, 800]) {
      await bob.page.setViewportSize({ width: 1040, height });
      await bob.page.goto(origin + `/#/messages/${carolId}`, { waitUntil: "load" });
      if (height === 660) await submitSignIn(bob.page, "bob", "bob-password");
      await bob.page.locator(".shell").waitFor({ state: "visible" });
      await bob.page.locator(".verify-banner").waitFor();
      const input = bob.page.locator(".chat-input input, .chat-input textarea").first();
      await input.waitFor();
      const box = await input.boundingBox();
      check(
        box && box.y + box.height <= height,
        `at 1040×${height} the chat's input is inside the window (${box ? Math.round(box.y + box.height) : "?"} ≤ ${height})`,
      );
      // Measured once the page's entry has ended: its slide counts to the overflow while it runs.
      await bob.page.locator("main.content > .page-enter").evaluate((el) =>
        Promise.all(
          el
            .getAnimations({ subtree: true })
            .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
            .map((a) => a.finished.catch(() => {})),
        ),
      );
      const [scroll, client] = await bob.page
        .locator("main.content")
        .evaluate((el) => [el.scrollHeight, el.clientHeight]);
      check(
        scroll <= client + 1,
        `at 1040×${height} the page does not scroll under the banner (${scroll} ≤ ${client})`,
      );
      if (height === 660) {
        await input.click();
        await bob.page.keyboard.type("привет");
        check((await input.inputValue()) === "привет", "a first click reaches the input and the text stays");
        await shoot(bob.page, join(shotDir, "verify-banner-chat-1040x660-chromium.png"));
      }
    }
    check(
      bob.problems.length === 0,
      `no page errors for Bob${bob.problems.length ? ": " + bob.problems.join("; ") : ""}`,
    );
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("failures and names e2e", main);
