// Loads the built front end in Chromium, checks that the embedded font faces load and that the
// loading view is drawn with the design tokens, and saves a screenshot for a person to look at.
//
//   node e2e/loading-view.e2e.mjs [dist-dir] [screenshot-dir]
//
// The dist folder is served on 127.0.0.1; any other request the page makes is held unanswered,
// so nothing leaves this machine and a session start that waits on the API stays on the loading view.
import { mkdir, stat } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";

import { check, launchChromium, runE2e, serveDist, waitMs } from "./support.mjs";

const here = import.meta.dirname;
const repoRoot = resolve(here, "../..");
const distDir = resolve(process.argv[2] ?? join(here, "../dist"));
const shotPath = join(resolve(process.argv[3] ?? join(repoRoot, "build/screenshots")), "loading-view-chromium.png");

async function main() {
  await stat(join(distDir, "index.html")).catch(() => {
    throw new Error(`no built front end in ${distDir} (run npm run build first)`);
  });
  const server = await serveDist(distDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
    page.on("console", (msg) => {
      if (msg.type() === "error") problems.push(`console error: ${msg.text()}`);
    });

    // A stored sign-in makes the session ask the API first; that request is held, so the page
    // keeps showing its loading view.
    await page.addInitScript(() => localStorage.setItem("pm-secret-refresh_token", "e2e-held"));
    await page.route("**/*", (route) => {
      if (
        route
          .request()
          .url()
          .startsWith(origin + "/")
      )
        return route.continue();
      return undefined; // held: never answered
    });

    const fontFiles = [];
    page.on("response", (r) => {
      if (/\.woff2?$/.test(new URL(r.url()).pathname)) fontFiles.push({ url: r.url(), status: r.status() });
    });

    await page.goto(origin + "/", { waitUntil: "load" });
    await page.locator(".loading-view").waitFor({ state: "visible", timeout: waitMs });

    const faces = await page.evaluate(async () => {
      await Promise.all([
        document.fonts.load('400 14px "IBM Plex Sans"', "Загрузка Pelmoran"),
        document.fonts.load('500 14px "IBM Plex Sans"', "Загрузка Pelmoran"),
        document.fonts.load('700 34px "Chakra Petch"', "PELMORAN 2024"),
        document.fonts.load('400 13px "IBM Plex Mono"', "dev-0123"),
      ]);
      await document.fonts.ready;
      return [...document.fonts].map((f) => ({
        family: f.family.replace(/^["']|["']$/g, ""),
        weight: f.weight,
        status: f.status,
      }));
    });
    const loaded = (family) => faces.filter((f) => f.family === family && f.status === "loaded");
    check(faces.filter((f) => f.family === "IBM Plex Sans").length === 12, "12 IBM Plex Sans faces declared");
    check(faces.filter((f) => f.family === "Chakra Petch").length === 12, "12 Chakra Petch faces declared");
    check(faces.filter((f) => f.family === "IBM Plex Mono").length === 5, "5 IBM Plex Mono faces declared");
    check(loaded("IBM Plex Sans").length >= 2, "IBM Plex Sans faces loaded (Cyrillic and Latin)");
    check(loaded("Chakra Petch").length >= 1, "Chakra Petch face loaded");
    check(loaded("IBM Plex Mono").length >= 1, "IBM Plex Mono face loaded");
    const woff2 = (name) => fontFiles.some((f) => f.status === 200 && f.url.includes(name) && f.url.endsWith(".woff2"));
    check(woff2("ibm-plex-sans-cyrillic-400"), "Cyrillic body face came as a WOFF2 file");
    check(woff2("chakra-petch-latin-700"), "display face came as a WOFF2 file");
    check(
      await page.evaluate(
        () =>
          document.fonts.check('14px "IBM Plex Sans"', "Привет") &&
          document.fonts.check('700 20px "Chakra Petch"', "PELMORAN"),
      ),
      "document.fonts reports both families ready",
    );

    const look = await page.evaluate(() => {
      const mark = document.querySelector(".loading-view svg[role=img]");
      const spinner = document.querySelector(".loading-view .spinner");
      return {
        bg: getComputedStyle(document.body).backgroundColor,
        font: getComputedStyle(document.body).fontFamily,
        markSize: mark ? [mark.getBoundingClientRect().width, mark.getBoundingClientRect().height] : null,
        markName: mark?.getAttribute("aria-label"),
        ridges: mark ? mark.querySelectorAll("g > path").length : 0,
        spin: spinner ? getComputedStyle(spinner).animationName : null,
        topColor: spinner ? getComputedStyle(spinner).borderTopColor : null,
      };
    });
    check(look.bg === "rgb(20, 17, 15)", `page background is --bg-1 (${look.bg})`);
    check(look.font.startsWith('"IBM Plex Sans"'), "body text uses the body family");
    check(look.markSize?.[0] === 72 && look.markSize?.[1] === 72, "launcher mark is 72 px");
    check(look.markName === "Pelmoran" && look.ridges === 4, "launcher mark is the detailed form named Pelmoran");
    check(look.spin === "pm-spin" && look.topColor === "rgb(240, 138, 71)", "spinner turns in --accent-2");

    await mkdir(dirname(shotPath), { recursive: true });
    await page.screenshot({ path: shotPath });
    console.log(`screenshot: ${shotPath}`);

    // Reduced effects: lite mode and the system's reduced-motion wish.
    const spinner = page.locator(".loading-view .spinner");
    await page.evaluate(() => document.documentElement.classList.add("lite"));
    check(
      (await spinner.evaluate((el) => getComputedStyle(el).animationName)) === "none",
      "lite mode stops the spinner",
    );
    await page.evaluate(() => document.documentElement.classList.remove("lite"));
    await page.emulateMedia({ reducedMotion: "reduce" });
    const reduced = await spinner.evaluate((el) => getComputedStyle(el).animationDuration);
    check(parseFloat(reduced) < 0.001, `reduced motion shortens animations (${reduced})`);

    check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runE2e("loading view e2e", main);
