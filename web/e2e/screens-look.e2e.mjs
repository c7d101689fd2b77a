// Checks in Chromium, as alice against the local platform, what a player sees on the screens that
// only a real layout shows: the wallet's right-aligned amounts, the sell dialog (the net amount as
// typed, a sale at once past the player's own buy order), "Продать свой" only for a copy that can
// be sold, the game page's branch choice with its whole label, the system's name in the texts, the
// toasts clear of the chat's composer, and three long cards in the 380×330 notification page.
// Fails on any page error, console error, failed API answer or request beyond loopback.
//
//   node e2e/screens-look.e2e.mjs [dist-dir] [screenshot-dir]
//
// Leaves wallet-history-chromium.png, sell-dialog-chromium.png, game-branch-chromium.png,
// messages-toast-chromium.png and notify-cards-chromium.png in the screenshot folder.
import { join, resolve } from "node:path";

import {
  check,
  launchChromium,
  openWatchedPage,
  runE2e,
  servePageAndPlatform,
  shoot,
  stopPlatform,
  submitSignIn,
} from "./support.mjs";

const here = import.meta.dirname;
const repoRoot = resolve(here, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));

// What alice holds in the platform's seed: two free copies of the wings (other players' buy
// orders at 2,30 ₽ and 2 ₽), a trade-locked lantern, a sign the market does not trade, and a game
// with a stable and a beta branch.
const wings = { id: "d-moth-wings", name: "Крылья мотылька", bestForeignOrder: "2,30 ₽" };
const lockedLantern = "d-lantern-blue";
const unmarketable = "d-founder";
const twoBranchGame = "moth-lantern";

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { context, page, problems } = await openWatchedPage(browser, { origin, api });
    await page.goto(origin + "/", { waitUntil: "load" });
    await submitSignIn(page, "alice", "alice-password");
    await page.locator(".shell").waitFor({ state: "visible" });
    const go = (hash) => page.evaluate((h) => (location.hash = h), hash);
    const shot = (name, style) => shoot(page, join(shotDir, name), style);

    // ---- wallet: amount and balance after stand at the right of their cells ----
    await go("#/wallet");
    await page.locator(".wallet-history [role=table] [role=row]").first().waitFor({ state: "visible" });
    const aligns = await page
      .locator(".wallet-history [role=table] [role=row]")
      .evaluateAll((rows) =>
        rows.map((row) => [...row.querySelectorAll("[role=cell]")].map((td) => getComputedStyle(td).textAlign)),
      );
    check(aligns.length >= 5, `the history lists ${aligns.length} operations`);
    check(
      aligns.every((cells) => cells[2] === "right" && cells[3] === "right"),
      `every amount and balance after is right-aligned: ${JSON.stringify(aligns[0])}`,
    );
    check(
      aligns.every((cells) => cells[0] === "left" && cells[1] === "left"),
      "kind and date stay left-aligned",
    );
    await shot("wallet-history-chromium.png");

    // ---- market: an own buy order on top, then the sell dialog ----
    await go(`#/market/item/${wings.id}`);
    await page.getByRole("heading", { name: wings.name, level: 1 }).waitFor();
    await page.getByRole("button", { name: "Заявка на покупку" }).click();
    const orderDialog = page.getByRole("dialog", { name: "Заявка на покупку" });
    await orderDialog.getByLabel("Цена за штуку, ₽").fill("3");
    await orderDialog.getByRole("button", { name: /^Создать заявку на/ }).click();
    await page.locator(".toast-title", { hasText: "Заявка создана" }).waitFor();
    // The item's record now holds the own order at the top price level.
    await page.locator('[data-testid="own-order"]', { hasText: "3 ₽ × 1" }).waitFor();
    check(true, "alice's own buy order of 3 ₽ tops the item's orders");

    await page.getByRole("button", { name: /^Продать свой/ }).click();
    const sell = page.getByRole("dialog", { name: "Продать на торговой площадке" });
    const best = sell.getByText(/^Лучшая заявка на покупку:/);
    await best.waitFor();
    check(
      (await best.textContent()) === `Лучшая заявка на покупку: ${wings.bestForeignOrder}`,
      `the best order offered is another player's (${await best.textContent()})`,
    );
    const buyer = sell.getByLabel("Покупатель платит, ₽");
    const net = sell.getByLabel(/^Вы получите, ₽/);
    await net.click();
    await page.keyboard.type("12");
    check((await net.inputValue()) === "12", `the net field keeps "12" as typed (${await net.inputValue()})`);
    check((await buyer.inputValue()) === "13,80", `the buyer price follows: ${await buyer.inputValue()}`);
    await page.keyboard.press("Tab");
    check((await net.inputValue()) === "12,00", `left, the net field reads ${await net.inputValue()}`);
    await shot("sell-dialog-chromium.png");
    await sell.getByRole("button", { name: "Продать сразу" }).click();
    const sold = page.locator(".toast.success", { hasText: "Продано" });
    await sold.waitFor();
    check(
      (await sold.locator(".toast-body").textContent()) === `${wings.name} за ${wings.bestForeignOrder}`,
      "the sale at once goes through at the price shown",
    );

    for (const id of [lockedLantern, unmarketable]) {
      await go(`#/market/item/${id}`);
      await page.locator(".buy-box").waitFor();
      await page.waitForLoadState("networkidle").catch(() => {});
      check((await page.getByRole("button", { name: /^Продать свой/ }).count()) === 0, `${id}: no "Продать свой"`);
    }

    // ---- game page: the whole branch label fits its control ----
    await go(`#/games/${twoBranchGame}`);
    const branch = page.locator("select.game-branch");
    await branch.waitFor();
    const fit = await branch.evaluate((select) => {
      // A native drop-down reports no overflow of its own; its width when left to size itself is
      // what every label needs.
      const free = select.cloneNode(true);
      free.style.cssText = "width: auto; min-width: 0; max-width: none; position: absolute; visibility: hidden";
      select.parentElement.append(free);
      const needed = free.getBoundingClientRect().width;
      free.remove();
      return { width: select.getBoundingClientRect().width, needed, labels: [...select.options].map((o) => o.text) };
    });
    check(fit.labels.length === 2, `the branches: ${fit.labels.join(", ")}`);
    check(fit.width >= fit.needed, `the choice is ${fit.width} px wide; its labels need ${fit.needed} px`);
    const bar = await page.locator(".game-action-bar").boundingBox();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({
      path: join(shotDir, "game-branch-chromium.png"),
      clip: { x: Math.max(0, bar.x - 16), y: Math.max(0, bar.y - 16), width: bar.width + 32, height: bar.height + 32 },
    });
    console.log(`screenshot: ${join(shotDir, "game-branch-chromium.png")}`);

    // ---- the system's name in the page's texts ----
    await go("#/settings");
    await page.getByRole("heading", { name: "Настройки", level: 1 }).waitFor();
    check(
      await page.getByText("Запускать вместе с Linux", { exact: true }).isVisible(),
      "settings: «Запускать вместе с Linux»",
    );
    await go("#/account");
    await page.getByRole("tab", { name: "Пригласить друзей" }).click();
    check(
      await page
        .getByText("Ссылка всегда ведёт на последнюю версию лаунчера Pelmoran для Linux.", { exact: true })
        .isVisible(),
      "invitation: «…для Linux.»",
    );

    // ---- messages: a toast leaves the composer free ----
    await go("#/messages");
    await page.locator(".conv-item", { hasText: "Тэви" }).click();
    await page.locator(".chat-input").waitFor();
    const pushed = await fetch(`${api}/__test/ws-push`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        user: "alice",
        message: { type: "notify", kind: "trade_accepted", title: "Обмен принят", body: "Тэви принял(а) ваш обмен" },
      }),
    });
    check(pushed.ok, "the platform pushes a notice to alice");
    const toast = page.locator(".toast", { hasText: "Обмен принят" });
    await toast.waitFor();
    const boxes = await page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect().toJSON();
      return {
        toasts: [...document.querySelectorAll(".toast")].map(box),
        controls: [...document.querySelectorAll(".chat-input > *")].map(box),
      };
    });
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    check(boxes.controls.length === 2, "the composer holds the input and the send button");
    check(
      boxes.toasts.every((t) => boxes.controls.every((c) => !overlaps(t, c))),
      `no toast covers the input or the send button (toast bottom ${Math.round(Math.max(...boxes.toasts.map((t) => t.bottom)))}, composer top ${Math.round(Math.min(...boxes.controls.map((c) => c.top)))})`,
    );
    await shot("messages-toast-chromium.png");

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
    await context.close();

    // ---- the notification page: three long cards fit the 380×330 window whole ----
    const notifyContext = await browser.newContext({ viewport: { width: 380, height: 330 }, locale: "ru-RU" });
    const notify = await notifyContext.newPage();
    const notifyProblems = [];
    notify.on("pageerror", (err) => notifyProblems.push(err.message));
    // A stand-in for the shell's bridge: records the listeners, answers every command with null.
    await notify.addInitScript(() => {
      const listeners = {};
      window.__emit = (event, payload) => (listeners[event] ?? []).forEach((h) => h(payload));
      window.__listening = (event) => (listeners[event] ?? []).length > 0;
      window.__PELMORAN_IPC__ = {
        label: "notify",
        invoke: async () => null,
        listen: (event, handler) => (listeners[event] ??= []).push(handler),
        unlisten: () => {},
      };
    });
    await notify.goto(origin + "/notify.html", { waitUntil: "load" });
    // The page subscribes once React has drawn it.
    await notify.waitForFunction(() => window.__listening?.("popup"));
    await notify.evaluate(() => document.fonts.ready);
    const long = (start) => (start + " ").repeat(40).slice(0, 120).trim().padEnd(120, "о");
    const cards = [
      {
        kind: "message",
        title: long("Очень длинное имя отправителя"),
        body: long("Это длинное сообщение, которое не помещается"),
      },
      { kind: "game", title: long("Друг с длинным именем"), body: long("Игра с очень длинным названием") },
      {
        kind: "item",
        title: long("Предмет продан на торговой площадке"),
        body: long("Синий фонарь ушёл покупателю за хорошую цену"),
      },
    ];
    check(
      cards.every((c) => c.title.length === 120 && c.body.length === 120),
      "three cards of 120-character titles and texts",
    );
    for (const card of cards) await notify.evaluate((c) => window.__emit("popup", c), card);
    await notify.locator("[data-card-id]").nth(2).waitFor();
    // The arrival animation has run its 0.3 s.
    await notify.waitForFunction(() => document.getAnimations().every((a) => a.playState === "finished"));
    const rects = await notify
      .locator("[data-card-id]")
      .evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()));
    check(rects.length === 3, "three cards are shown");
    check(
      rects.every((r) => r.top >= 0 && r.bottom <= 330),
      `every card lies whole in the window: ${rects.map((r) => `${Math.round(r.top)}–${Math.round(r.bottom)}`).join(", ")}`,
    );
    const notifyShot = join(shotDir, "notify-cards-chromium.png");
    // The window is see-through; a backdrop like a desktop's shows the cards' edges.
    await notify.screenshot({ path: notifyShot, style: "html { background: #6b625b !important; }" });
    console.log(`screenshot: ${notifyShot}`);
    check(
      notifyProblems.length === 0,
      `no errors in the notification page${notifyProblems.length ? ": " + notifyProblems.join("; ") : ""}`,
    );
    await notifyContext.close();
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("screens look e2e", main);
