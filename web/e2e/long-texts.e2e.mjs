// Player and platform texts longer than any the platform gives, in every place the page shows
// them: every text field of the platform's answers (names, titles, taglines, descriptions, item
// names, listings, messages, comments, notes, wallet entries, achievements) is replaced by a
// 100-character unbroken word, and then by 40 × U+FDFD (the platform's cap for names), and each
// screen, dialog and panel of the table below is looked at in Chromium at 1040 and 1280 px: the
// page never scrolls sideways, and no such text runs out of its box, unless a box on the way cuts
// it (an ellipsis).
//
//   node e2e/long-texts.e2e.mjs [dist-dir] [screenshot-dir]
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

const texts = [
  { tag: "100", text: "Константинопольская".repeat(6).slice(0, 100) },
  { tag: "fdfd", text: "\uFDFD".repeat(40) },
];
// Fields of the platform's answers that hold a player's or the platform's own words.
const textKeys = new Set([
  "display_name",
  "real_name",
  "bio",
  "title",
  "game_title",
  "name",
  "tagline",
  "summary",
  "description",
  "body",
  "text",
  "message",
  "note",
  "details",
  "user_name",
]);

// Every place, with how to reach it and what shows it is drawn. `open` runs on the screen once it
// is drawn (a tab, a dialog, the search panel); `scope` is where the texts are looked for.
const places = [
  { name: "home", hash: "#/", ready: ".bento-tile", look: ".news-meta" },
  { name: "library", hash: "#/library", ready: ".grid-cards .game-tile, .home-empty-action" },
  { name: "game page", hash: "#/games/pelmoran-demo", ready: ".game-hero", look: ".news-meta" },
  { name: "news", hash: "#/news", ready: ".news-card", look: ".news-meta" },
  {
    name: "events",
    hash: "#/news",
    ready: ".news-card",
    open: async (page, content) => {
      await content.getByRole("tab", { name: "События" }).click();
      await content.locator(".event-card").first().waitFor();
    },
  },
  { name: "news article", hash: "#/news", follow: ".news-card", ready: ".news-article" },
  { name: "friends", hash: "#/friends", ready: ".friend-row", look: ".presence.in-game" },
  {
    name: "friend requests",
    hash: "#/friends",
    ready: ".friend-row",
    open: async (page, content) => content.getByRole("tab", { name: /^Заявки/ }).click(),
  },
  {
    name: "add-friend dialog",
    hash: "#/friends",
    look: "[role=dialog]",
    ready: ".friend-row",
    scope: "[role=dialog]",
    open: async (page, content, text) => {
      await content.getByRole("button", { name: "Добавить", exact: true }).click();
      await page.getByRole("dialog").getByRole("textbox").fill("ta");
      await page.getByRole("dialog").getByText(text.slice(0, 6)).first().waitFor();
    },
  },
  { name: "messages", hash: "#/messages", ready: ".conv-list" },
  { name: "chat", hash: "#/messages", follow: ".conv-list [role=button], .conv-list button", ready: ".chat-input" },
  { name: "profile", hash: "#/u/alice", ready: ".comment-author", look: ".profile-badge" },
  { name: "own profile", hash: "#/u/carol", ready: "h1" },
  { name: "inventory", hash: "#/inventory", ready: ".item-tile" },
  { name: "player's inventory", hash: "#/u/alice/inventory", ready: ".item-tile", look: ".inventory-games" },
  {
    name: "inventory item",
    hash: "#/inventory",
    look: ".inventory-panel",
    ready: ".item-tile",
    open: async (page, content) => content.locator(".item-tile").first().click(),
  },
  {
    name: "sell dialog",
    hash: "#/inventory",
    look: "[role=dialog]",
    ready: ".item-tile",
    scope: "[role=dialog]",
    open: async (page, content) => {
      // The first tile whose item may be sold.
      const sell = content.getByRole("button", { name: "Продать на площадке" });
      const tiles = content.locator(".item-tile");
      for (let i = 0; i < (await tiles.count()) && !(await sell.count()); i++) {
        await tiles.nth(i).click();
        await content.locator(".inventory-panel").waitFor();
      }
      await sell.click();
      await page.getByRole("dialog").waitFor();
    },
  },
  { name: "market", hash: "#/market", ready: ".market-tile, .item-tile", look: ".market-filters" },
  { name: "market item", hash: "#/market/item/d-firefly-jar", ready: ".buy-box", look: ".market-head" },
  {
    name: "buy-order dialog",
    hash: "#/market/item/d-firefly-jar",
    ready: ".buy-box",
    scope: "[role=dialog]",
    open: async (page, content) => content.getByRole("button", { name: "Заявка на покупку" }).click(),
  },
  { name: "my market", hash: "#/market/my", ready: ".market-table, .card.flat" },
  { name: "wallet", hash: "#/wallet", ready: ".wallet-history" },
  {
    name: "outgoing trades",
    hash: "#/trades",
    ready: ".trades-page [role=tab]",
    open: async (page, content) => {
      await content.getByRole("tab", { name: /^Исходящие/ }).click();
      await content.locator(".trade-card").first().waitFor();
    },
  },
  { name: "new trade", hash: "#/trades/new/alice", ready: ".trade-builder" },
  { name: "account", hash: "#/account", ready: ".account-columns" },
  { name: "streams", hash: "#/streams", ready: ".stream-card" },
  {
    name: "search panel",
    hash: "#/",
    ready: ".bento-tile",
    scope: "#gsearch-panel",
    open: async (page, content, text) => {
      const input = page.locator("input[aria-controls='gsearch-panel']");
      await input.click();
      await input.fill(text.slice(0, 4));
      await page.locator("#gsearch-panel").waitFor();
    },
  },
  { name: "title bar and sidebar", hash: "#/settings", ready: "h1", scope: ".titlebar, .sidebar" },
];

// In the page: each text node holding `marker` under `scopes` that runs out of an element around
// it (a box that clips, `overflow` other than visible, cuts it there and the look goes on with the
// visible part), and each box that scrolls sideways because of it.
function spills({ marker, scopes }) {
  const found = [];
  let seen = 0;
  const one = (el) =>
    el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") + [...el.classList].map((c) => "." + c).join("");
  // The element with the nearest ancestors that have a class, so that the place can be found.
  const name = (el) => {
    const path = [one(el)];
    for (let up = el.parentElement; up && path.length < 3 && up !== document.body; up = up.parentElement) {
      if (up.classList.length) path.unshift(one(up));
    }
    return path.join(" > ");
  };
  const roots = scopes.flatMap((s) => [...document.querySelectorAll(s)]);
  for (const root of roots) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.data.includes(marker)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      let r = range.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      seen += 1;
      let inner = node.parentElement;
      for (let el = node.parentElement; el && el !== document.body; el = el.parentElement) {
        const style = getComputedStyle(el);
        if (style.display === "contents") continue;
        const b = el.getBoundingClientRect();
        if (style.overflowX !== "visible" || style.overflowY !== "visible") {
          if (/auto|scroll/.test(style.overflowX) && el.scrollWidth > el.clientWidth + 1) {
            found.push(`${name(el)} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
            break;
          }
          const left = Math.max(r.left, b.left);
          const top = Math.max(r.top, b.top);
          const right = Math.min(r.right, b.right);
          const bottom = Math.min(r.bottom, b.bottom);
          if (right <= left || bottom <= top) break;
          r = { left, top, right, bottom };
        } else {
          // Glyphs may stand a little above and below a tight line height.
          const slack = parseFloat(getComputedStyle(node.parentElement).fontSize) / 2;
          const sideways = r.left < b.left - 1 || r.right > b.right + 1;
          if (sideways || r.bottom > b.bottom + slack || r.top < b.top - slack) {
            const past = sideways ? `${Math.round(r.right - b.right)} px past its right edge` : "below or above it";
            found.push(`${name(inner)} runs out of ${name(el)} (${past})`);
            break;
          }
        }
        // A dropdown or a layer stands where it is placed, not inside the boxes around it.
        if (style.position === "fixed" || style.position === "absolute") break;
        inner = el;
      }
    }
  }
  const page = document.documentElement;
  if (page.scrollWidth > page.clientWidth + 1) found.push(`the page scrolls sideways (${page.scrollWidth})`);
  const main = document.querySelector("main.content");
  if (main && main.scrollWidth > main.clientWidth + 1)
    found.push(`main.content scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);
  return { seen, found: [...new Set(found)] };
}

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  const faults = [];
  try {
    await fetch(`${api}/__test/config`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ streams_enabled: true }),
    });
    // A request of Carol's waiting for an answer, for her requests tab.
    await (await asPlayer(api, accounts.carol)).call("POST", "/v1/friends/requests", { username: "oleg" });
    const { page, problems } = await openWatchedPage(browser, { origin, api });
    await page.goto(origin + "/#/", { waitUntil: "load" });
    await submitSignIn(page, accounts.carol.login, accounts.carol.password);
    await page.locator(".shell").waitFor({ state: "visible" });
    const content = page.locator("main.content");
    const go = (hash) => page.evaluate((h) => (location.hash = h), hash);

    for (const { tag, text } of texts) {
      const lengthen = (value) => {
        if (Array.isArray(value)) return value.map(lengthen);
        if (value && typeof value === "object") {
          const out = {};
          for (const [k, v] of Object.entries(value)) {
            out[k] = textKeys.has(k) && typeof v === "string" && v !== "" ? text : lengthen(v);
          }
          return out;
        }
        return value;
      };
      const longer = async (route) => {
        // The player's own record comes with the sign-in and its renewals.
        const own = new URL(route.request().url()).pathname.startsWith("/v1/auth/");
        if (route.request().method() !== "GET" && !own) return route.fallback();
        const answer = await route.fetch();
        const type = answer.headers()["content-type"] ?? "";
        if (answer.status() >= 300 || !type.includes("json")) return route.fulfill({ response: answer });
        return route.fulfill({ response: answer, json: lengthen(await answer.json()) });
      };
      const apiCall = (url) => url.href.startsWith(api + "/v1/");
      await page.route(apiCall, longer);
      // Everything asked for afresh, through the longer texts.
      await page.reload({ waitUntil: "load" });
      await page.locator(".shell").waitFor({ state: "visible" });

      // PLACES="name,name" looks at those places only, while one is being mended.
      const only = process.env.PLACES?.split(",");
      for (const place of places.filter((p) => !only || only.includes(p.name))) {
        for (const width of [1040, 1280]) {
          await page.setViewportSize({ width, height: 800 });
          await page.keyboard.press("Escape");
          await go("#/settings");
          await content.getByRole("heading", { name: "Настройки", level: 1 }).waitFor();
          await go(place.hash);
          if (place.follow) await content.locator(place.follow).first().click();
          await content.locator(place.ready).first().waitFor();
          if (place.open) await place.open(page, content, text);
          const scopes = place.scope ? place.scope.split(", ") : ["main.content"];
          const marker = text.slice(0, 8);
          // Shown once the answers holding the texts are in (or never: then the check says so).
          await page
            .waitForFunction(
              ({ scopes, marker }) =>
                scopes.some((s) => [...document.querySelectorAll(s)].some((el) => el.textContent.includes(marker))),
              { scopes, marker },
              { timeout: 10000 },
            )
            .catch(() => {});
          await page.evaluate(() => document.fonts.ready);
          const { seen, found } = await page.evaluate(spills, { marker, scopes });
          const label = `${place.name} at ${width} px with ${tag === "100" ? "a 100-character word" : "40 × U+FDFD"}`;
          if (seen === 0) found.push("no such text shown at all");
          if (found.length) faults.push(`${label}: ${found.join("; ")}`);
          console.log(`${found.length ? "FAULT" : "ok"} - ${label}${found.length ? ": " + found.join("; ") : ""}`);
          if (width === 1040 && (found.length || place.look)) {
            if (place.look) await page.locator(place.look).first().scrollIntoViewIfNeeded();
            await shoot(page, join(shotDir, `long-${place.name.replace(/\W+/g, "-")}-${tag}-${width}-chromium.png`));
          }
        }
      }
      await page.unroute(apiCall, longer);
    }
    check(faults.length === 0, `every long text stays in its box${faults.length ? ":\n  " + faults.join("\n  ") : ""}`);
    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("long texts e2e", main);
