// Every load failing at once: the platform answers 500 to every GET the page makes after Alice
// signs in. Screen by screen, each failure is said as one, with «Повторить», and no screen shows
// an empty list's text or a balance of 0 for what it could not load.
//
//   node e2e/failed-loads.e2e.mjs [dist-dir] [screenshot-dir]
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

// What the screens say of a real empty list or a real zero; none of it may stand for a failure.
const emptyTexts = [
  "Операций пока не было",
  "Игры скоро появятся",
  "Добавьте друзей, чтобы видеть",
  "Сейчас никого нет",
  "Пока нет друзей",
  "Нет новых заявок",
  "Нет отправленных заявок",
  "Новостей пока нет",
  "Нет запланированных событий",
  "Трансляции скоро появятся",
  "Сейчас никто не стримит",
  "Библиотека пуста",
  "Нет установленных игр",
  "Инвентарь пуст",
  "Здесь пока пусто",
  "скрыт",
  "Площадка пока пуста",
  "Ничего не нашлось",
  "Вы ничего не продаёте",
  "Активных заявок нет",
  "Сделок пока не было",
  "Входящих предложений нет",
  "Вы ничего не предлагали",
  "История пуста",
  "Комментариев пока нет",
  "Будьте первым",
  "В инвентаре пока нет предметов",
  "Нет предметов, которые можно обменять",
  "Обмен возможен только с друзьями",
  "не найден",
  "Пока только лаунчер",
  "Напишите первое сообщение",
  "0 в сети",
  "0 ₽",
];

// Each screen, what it must say failed, and what to do there first.
const screens = [
  ["#/", ["Не удалось загрузить каталог"]],
  ["#/library", ["Не удалось загрузить библиотеку"]],
  ["#/games/pelmoran-demo", ["Не удалось загрузить игру"]],
  ["#/friends", ["Не удалось загрузить друзей"]],
  ["#/friends", ["Не удалось загрузить заявки"], (page) => page.getByRole("tab", { name: /^Заявки/ }).click()],
  ["#/messages", ["Не удалось загрузить диалоги"]],
  ["#/messages/u-tavi", ["Не удалось загрузить диалоги", "Не удалось загрузить переписку"]],
  ["#/news", ["Не удалось загрузить новости"]],
  ["#/news", ["Не удалось загрузить события"], (page) => page.getByRole("tab", { name: "События" }).click()],
  ["#/news/anything", ["Не удалось загрузить новость"]],
  ["#/streams", ["Не удалось загрузить трансляции"]],
  ["#/u/alice", ["Не удалось загрузить профиль"]],
  ["#/u/alice/inventory", ["Не удалось загрузить инвентарь"]],
  ["#/inventory", ["Не удалось загрузить инвентарь"]],
  ["#/market", ["Не удалось загрузить площадку", "Не удалось загрузить баланс"]],
  ["#/market/my", ["Не удалось загрузить лоты и заявки"]],
  ["#/market/item/d-moth-wings", ["Не удалось загрузить предмет"]],
  [
    "#/wallet",
    ["Не удалось загрузить кошелёк", "Не удалось загрузить историю операций"],
    null,
    "failed-wallet-chromium.png",
  ],
  ["#/trades", ["Не удалось загрузить обмены"]],
  ["#/trades/new/carol", ["Не удалось загрузить друзей"]],
  ["#/account", ["Не удалось загрузить библиотеку", "Не удалось загрузить инвентарь", "Не удалось загрузить фоны"]],
  [
    "#/account",
    ["Не удалось загрузить приложения", "Не удалось загрузить входы"],
    (page) => page.getByRole("tab", { name: "Pelmoran ID" }).click(),
  ],
  ["#/account", ["Не удалось загрузить сессии"], (page) => page.getByRole("tab", { name: "Безопасность" }).click()],
];

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, problems, allowFailure } = await openWatchedPage(browser, { origin, api });
    await page.route(`${api}/v1/**`, (route) =>
      route.request().method() === "GET"
        ? route.fulfill({ status: 500, json: { error: "internal", message: "Ошибка сервера (500)" } })
        : route.fallback(),
    );
    allowFailure((request, status) => request.method() === "GET" && status === 500);

    await page.goto(origin + "/#/", { waitUntil: "load" });
    await submitSignIn(page, accounts.alice.login, accounts.alice.password);
    await page.locator(".shell").waitFor({ state: "visible" });
    const content = page.locator("main.content");

    const go = (hash) => page.evaluate((h) => (location.hash = h), hash);
    for (const [hash, failures, first, shot] of screens) {
      // By way of a screen that loads nothing from the platform, so no failure of the last one is
      // taken for this one's.
      await go("#/settings");
      await content.getByRole("heading", { name: "Настройки", level: 1 }).waitFor();
      await go(hash);
      if (first) await first(page);
      // Each failure said, after the one retry of a failed load, with a way to ask again.
      for (const title of failures) {
        const alert = content.getByRole("alert").filter({ hasText: title });
        await alert.first().waitFor();
      }
      const text = await content.innerText();
      const shown = emptyTexts.filter((t) => text.includes(t));
      check(
        shown.length === 0,
        `${hash}${first ? " (" + failures[0] + ")" : ""}: ${failures.join(", ")}; no empty-list text${shown.length ? ": " + shown.join(", ") : ""}`,
      );
      const retries = await content.getByRole("button", { name: "Повторить" }).count();
      check(retries >= 1, `${hash}: «Повторить» offered`);
      if (shot) await shoot(page, join(shotDir, shot));
    }

    // The search over lists that failed says so rather than finding nothing.
    const search = page.getByRole("combobox", { name: "Поиск" });
    await search.fill("zzz");
    await page.locator("#gsearch-panel").getByRole("alert").waitFor();
    const panel = await page.locator("#gsearch-panel").innerText();
    check(!panel.includes("Ничего не нашлось"), `the search says «${panel.trim()}», not that nothing was found`);

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("failed loads e2e", main);
