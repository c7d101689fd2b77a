// The shell at the launcher's smallest window (1040×660), driven as a player does: the sidebar
// with the download box, scroll positions across routes, the search list under the keyboard, a
// dialog's focus, and tooltips whose control changes under them. The page runs with a stand-in
// for the launcher's bridge (one installed, running game) against the local platform.
//
//   node e2e/shell-keyboard.e2e.mjs [dist-dir] [screenshot-dir]
import { join, resolve } from "node:path";

import { installFakeShell } from "./fakeShell.mjs";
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

const repoRoot = resolve(import.meta.dirname, "../..");
const distDir = resolve(process.argv[2] ?? join(repoRoot, "build/web-preview"));
const shotDir = resolve(process.argv[3] ?? join(repoRoot, "build/screenshots"));
const slug = "moth-lantern";
const size = { width: 1040, height: 660 };

async function main() {
  const { api, server, origin } = await servePageAndPlatform(distDir);
  const browser = await launchChromium();
  try {
    const { page, problems } = await openWatchedPage(browser, { origin, api });
    await page.setViewportSize(size);
    // Entry animations move the controls under the pointer; the checks here are about what stays.
    await page.emulateMedia({ reducedMotion: "reduce" });
    // No update of the installed game starts on its own in the middle of the checks.
    await page.addInitScript(() => {
      const settings = JSON.parse(localStorage.getItem("pm-settings"));
      localStorage.setItem("pm-settings", JSON.stringify({ ...settings, auto_update_games: false }));
    });
    await page.addInitScript(installFakeShell, {
      installed: [
        {
          slug,
          branch: "stable",
          version: "1.4.0",
          build_id: "installed",
          dir: "/tmp/g",
          complete: true,
          size: 8 << 20,
        },
      ],
      running: [slug],
    });
    await page.goto(origin + "/", { waitUntil: "load" });
    await submitSignIn(page, "alice", "alice-password");
    await page.locator(".shell").waitFor({ state: "visible" });

    const content = page.locator("main.content");
    const scrollTop = () => content.evaluate((el) => el.scrollTop);
    const toBottom = () => content.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const searchOpen = () => page.locator("#gsearch-panel").isVisible();
    const focusInSearch = () => page.evaluate(() => !!document.activeElement?.closest(".search"));
    // A route is there once its address is, its heading is drawn (the column's scroll is reset in
    // the same commit) and no animation that ends is still running.
    const settled = () =>
      page.waitForFunction(() =>
        document
          .getAnimations()
          .every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity),
      );
    const onRoute = async (hash, heading) => {
      await page.waitForFunction((h) => location.hash === h, hash);
      await heading.waitFor();
      await settled();
    };
    const heading = (text) => page.locator("main.content h1").filter({ hasText: text });
    // Scrolling puts a tip away, as a browser's own does: the control is brought into sight first,
    // the scroll's event has passed (two frames), and only then does the pointer come.
    const hoverInPlace = async (control) => {
      await control.scrollIntoViewIfNeeded();
      await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
      await settled();
      await control.hover();
    };

    // The navigation at the smallest window, with an install under way.
    await page.evaluate(() =>
      window.__fakeShell.emit("install-progress", {
        slug: "star-courier",
        progress: {
          phase: "downloading",
          checked_files: 1,
          total_files: 4,
          downloaded_bytes: 1 << 20,
          download_total_bytes: 5 << 20,
          bytes_per_sec: 1 << 20,
        },
      }),
    );
    await page.locator(".download-box").waitFor();
    const heights = await page
      .locator("aside.sidebar .nav-item")
      .evaluateAll((items) => items.map((i) => i.getBoundingClientRect().height));
    check(
      heights.length === 10 && heights.every((h) => h === 42),
      `the ten navigation items stay 42 px high: ${heights.join(", ")}`,
    );
    const sidebar = await page.locator("aside.sidebar").evaluate((el) => {
      const scrolls = el.scrollHeight > el.clientHeight;
      el.scrollTop = el.scrollHeight;
      const settings = el.querySelector("a.nav-item[href='#/settings']").getBoundingClientRect();
      const box = el.querySelector(".download-box").getBoundingClientRect();
      return { scrolls, gap: box.top - settings.bottom };
    });
    check(sidebar.scrolls, "the navigation scrolls instead");
    check(sidebar.gap > 0, `«Настройки» ends ${sidebar.gap} px above the download box`);
    await shoot(page, join(shotDir, "shell-small-window-chromium.png"));

    // Scroll positions: a new route starts at the top.
    await page.locator("aside.sidebar a.nav-item[href='#/settings']").click();
    await onRoute("#/settings", heading("Настройки"));
    await toBottom();
    check((await scrollTop()) > 0, `the settings scroll down (${await scrollTop()} px)`);
    await page.locator("aside.sidebar a.nav-item[href='#/']").click();
    await onRoute("#/", page.locator("main.content h1.display"));
    check((await scrollTop()) === 0, "«Магазин» opens at the top after the settings were scrolled");

    await page.locator("aside.sidebar a.nav-item[href='#/settings']").click();
    await onRoute("#/settings", heading("Настройки"));
    await toBottom();
    await page.keyboard.press("Control+k");
    await page.keyboard.type("аккаунт");
    await page.keyboard.press("Enter");
    await onRoute("#/account", heading("Аккаунт"));
    check((await scrollTop()) === 0, "search → Аккаунт opens at the top");
    const tabs = await page.getByRole("tablist").first().boundingBox();
    check(tabs !== null && tabs.y >= 52 && tabs.y + tabs.height <= size.height, "the account tabs are in view");
    check(!(await searchOpen()), "the search list closed after Enter on a result");

    // The search list under the keyboard.
    await page.keyboard.press("Control+k");
    check(await searchOpen(), "Ctrl+K opens the search list");
    await page.keyboard.press("Tab");
    check(!(await focusInSearch()) && !(await searchOpen()), "Tab past the search box closes the list");
    await page.keyboard.press("Control+k");
    await page.keyboard.type("библ");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await onRoute("#/library", heading("Библиотека"));
    check(!(await searchOpen()), "Enter on a result opens it and closes the list");
    await page.keyboard.press("Control+k");
    await page.keyboard.press("Escape");
    check(!(await searchOpen()) && !(await focusInSearch()), "Escape closes the list");

    // The game page: a tooltip goes when its control is replaced.
    await page.evaluate((s) => (location.hash = `#/games/${s}`), slug);
    const stop = page.getByRole("button", { name: "Закрыть игру" });
    await onRoute(`#/games/${slug}`, stop);
    await hoverInPlace(stop);
    const tip = page.getByRole("tooltip");
    await tip.waitFor();
    check(
      (await tip.textContent()).startsWith("Закрыть игру (как крестиком окна"),
      "the stop button's tooltip shows on hover",
    );
    // Taken in place: moving the pointer away would put the tooltip away.
    await page.screenshot({ path: join(shotDir, "tooltip-chromium.png"), animations: "disabled" });
    // The game ends on its own while the pointer rests on the button.
    await page.evaluate(
      (s) => window.__fakeShell.emit("game-state", { slug: s, running: false, play_seconds: 5 }),
      slug,
    );
    await page.getByRole("button", { name: "Играть" }).waitFor();
    await tip.waitFor({ state: "detached" });
    check(true, "the tooltip left with the stop button; none over «Играть»");

    // ... and when a dialog covers it.
    const remove = page.getByRole("button", { name: "Удалить", exact: true });
    await hoverInPlace(remove);
    await tip.waitFor();
    check((await tip.textContent()) === "Удалить", "the remove button's tooltip shows on hover");
    // Opened without the pointer or a key, so nothing but the dialog can have taken the tooltip.
    await remove.evaluate((button) => {
      button.focus();
      button.click();
    });
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await tip.waitFor({ state: "detached" });
    check(true, "the tooltip left when the dialog covered its button");

    // The dialog's focus: taken on open, kept inside, given back on close.
    const focus = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        return {
          inDialog: !!el?.closest("[role=dialog]"),
          visible: !!el?.checkVisibility(),
          name: el?.getAttribute("aria-label") ?? el?.textContent ?? "",
        };
      });
    check((await focus()).inDialog, "the dialog takes the focus when it opens");
    const visited = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      visited.push(await focus());
    }
    check(
      visited[0].visible && visited[0].name === "Закрыть",
      `the first Tab lands on a visible control: «${visited[0].name}»`,
    );
    check(
      visited.every((f) => f.inDialog && f.visible),
      `Tab stays inside the dialog: ${visited.map((f) => f.name).join(" → ")}`,
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    check(
      await remove.evaluate((button) => button === document.activeElement),
      "closing gives the focus back to «Удалить»",
    );

    // A keyboard-confirmed uninstall leaves the page where it was.
    await content.evaluate((el) => (el.scrollTop = 120));
    const before = await scrollTop();
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    for (let i = 0; i < 6 && (await focus()).name !== "Удалить"; i++) await page.keyboard.press("Tab");
    check((await focus()).name === "Удалить" && (await focus()).inDialog, "Tab reaches the dialog's «Удалить»");
    check((await scrollTop()) === before, "tabbing through the dialog does not scroll the page under it");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.waitForFunction(() => window.__fakeShell.calls.includes("uninstall_game"));
    check((await scrollTop()) === before, `the confirmed uninstall leaves the page at ${before} px`);

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
    await stopPlatform();
  }
}

runE2e("shell keyboard e2e", main);
