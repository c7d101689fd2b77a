// A balance not known is never taken as 0: with the wallet's answer held, and after it failed,
// the item page's «Купить» stays enabled (the platform refuses what the wallet does not cover) and
// the buy-order dialog says the balance is not known, keeps «Итого» plain and places the order.
//
//   node e2e/wallet-not-known.e2e.mjs [dist-dir] [screenshot-dir]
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
} from "./support.mjs";

const repoRoot = resolve(import.meta.dirname, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

const serverError = { status: 500, json: { error: "internal", message: "Ошибка сервера (500)" } };

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, problems, allowFailure } = await openWatchedPage(browser, { origin, api });
    allowFailure((request, status) => request.method() === "GET" && status === 500);
    await page.goto(origin + "/#/", { waitUntil: "load" });
    await submitSignIn(page, accounts.carol.login, accounts.carol.password);
    await page.locator(".shell").waitFor({ state: "visible" });
    const content = page.locator("main.content");
    const go = (hash) => page.evaluate((h) => (location.hash = h), hash);

    // The wallet's answers: passed on, held unanswered, or failed.
    let mode = "pass";
    const held = [];
    let heard = () => {};
    const nextHeld = () => new Promise((ok) => (heard = ok));
    const wallet = (url) => url.href.startsWith(api) && url.pathname === "/v1/wallet";
    await page.route(wallet, (route) => {
      if (mode === "hold") {
        held.push(route);
        return void heard();
      }
      if (mode === "fail") return route.fulfill(serverError);
      return route.fallback();
    });
    const buyEnabled = () =>
      content.getByRole("button", { name: "Купить" }).evaluateAll((els) => els.map((el) => !el.disabled));
    const item = "#/market/item/d-firefly-jar";
    const dialog = page.getByRole("dialog");

    // The buy-order dialog, a price of 1 ₽ typed: what it says of the wallet (once `settled` holds
    // of that line) and whether it orders.
    async function orderDialog(settled) {
      await content.getByRole("button", { name: "Заявка на покупку" }).click();
      const line = dialog.getByText(/^В кошельке:/);
      await line.filter({ hasText: settled }).waitFor();
      await dialog.getByLabel(/^Цена за штуку, ₽/).fill("1");
      const total = dialog.getByText(/^Итого:/);
      const create = dialog.getByRole("button", { name: /^Создать заявку на/ });
      return {
        said: await line.innerText(),
        red: await total.evaluate((el) => el.classList.contains("text-red")),
        enabled: await create.isEnabled(),
      };
    }

    // 1. The first answer held: the page asks, and nothing waits for it.
    mode = "hold";
    let asked = nextHeld();
    await go(item);
    await page.reload({ waitUntil: "load" });
    await asked;
    await content.locator(".buy-box").waitFor();
    let enabled = await buyEnabled();
    check(enabled.length > 0 && enabled.every(Boolean), `«Купить» waits for no balance (${enabled.join(",")})`);
    await shoot(page, join(shotDir, "wallet-held-item-chromium.png"));
    let order = await orderDialog(/./);
    check(order.said === "В кошельке: …", `the buy-order dialog says the balance is not known yet («${order.said}»)`);
    check(!order.red && order.enabled, "with the answer held, «Итого» is plain and «Создать заявку» enabled");
    await shoot(page, join(shotDir, "wallet-held-order-chromium.png"));
    await page.keyboard.press("Escape");

    // 2. The wallet failed: the dialog says so and still orders.
    mode = "fail";
    for (const route of held.splice(0)) await route.fulfill(serverError);
    const buyBox = content.locator(".buy-box");
    await buyBox.getByRole("alert").filter({ hasText: "Не удалось загрузить баланс" }).waitFor();
    order = await orderDialog("не удалось загрузить баланс");
    check(!order.red && order.enabled, "after the failure «Итого» is plain and «Создать заявку» enabled");
    await shoot(page, join(shotDir, "wallet-failed-order-chromium.png"));
    await page.keyboard.press("Escape");

    // 3. The next visit asks again, and this answer is held too.
    await go("#/market");
    await content.getByRole("heading", { name: "Торговая площадка", level: 1 }).waitFor();
    mode = "hold";
    asked = nextHeld();
    await go(item);
    await asked;
    await content.locator(".buy-box").waitFor();
    enabled = await buyEnabled();
    check(
      enabled.length > 0 && enabled.every(Boolean),
      `asked again after the failure, «Купить» waits for no balance (${enabled.join(",")})`,
    );
    await shoot(page, join(shotDir, "wallet-asked-again-item-chromium.png"));
    for (const route of held.splice(0)) await route.fulfill(serverError);

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("wallet not known e2e", main);
