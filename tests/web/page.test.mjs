// page.test.mjs - the web page in headless Chromium, served on 127.0.0.1 by
// the test itself: the start screen, the picture at chosen moments, keys
// typed ahead, the break key, the end and playing again. The show runs in
// real time, so the cases run side by side, each in a page of its own; the
// longest plays the whole show (about 65 s).
//
//   node tests/web/page.test.mjs [SITE_DIR]     (default build-web/site)
//
// Exits 77 (skipped) when the page is not built or Chromium is missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { resolve } from "node:path";

import { Chromium, chromiumAvailable, CHROMIUM } from "./cdp.mjs";
import { decodePng, colourCounts } from "./png.mjs";
import { serveFolder } from "./static_server.mjs";

const site = resolve(process.argv[2] || process.env.NOMWYCK2_SITE || "build-web/site");
if (!existsSync(resolve(site, "index.html"))) {
  console.log(`skipped: no page at ${site} (make web builds it)`);
  process.exit(77);
}
if (!chromiumAvailable()) {
  console.log(`skipped: no Chromium at ${CHROMIUM}`);
  process.exit(77);
}

// The show's colours as the page draws them (6-bit levels to 8 bits).
const WHITE = "255,255,255";
const LIGHT_RED = "255,85,85";     // colour 12: caption screen 2, and the break's ^C
const LIGHT_BLUE = "85,85,255";    // colour 9: the end caption and what is typed there
const FLASH_PHASE_1 = new Set(["255,0,0", "0,255,0", "0,0,255", "215,0,255"]);
const PHASE_4_LAST = "215,16,255";  // entry 0 as flash phase 4 leaves it

// Moments after the start, in ms of the show's clock.
const FADE_MIDWAY = 1200;      // entry 1 about a third of the way up to white
const TITLE_WHITE = 5000;      // the fade is done (3.65 s); the cut comes at 6.66 s
// Flash phase 1 runs from 6.66 s to 11.0 s; each of its five steps holds one
// frame, two of them blue, so eight looks see more than one colour but for
// a chance of 1 in 1,500.
const PHASE_1 = [7200, 7550, 7900, 8250, 8600, 8950, 9300, 9650];
const BREAK_AT = 8000;
const CAPTION_SCREEN_2 = 32832;  // its first line end, where the break takes effect

let server;
let browser;

before(async () => {
  server = await serveFolder(site);
  browser = await Chromium.launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function openPage() {
  const page = await browser.newPage(server.url);
  await page.waitFor("document.readyState === 'complete' && !document.getElementById('play').disabled");
  return page;
}

// Milliseconds since the show started, on the page's clock.
async function showTime(page) {
  return page.evaluate("performance.now() - nomwyck2Page.startedAt");
}

async function waitForShowTime(page, ms) {
  const now = await showTime(page);
  if (now < ms) await sleep(ms - now);
}

// The colours of the canvas as the screen shows it, most frequent first.
async function canvasColours(page) {
  const counts = colourCounts(decodePng(await page.screenshot("#screen")));
  const total = [...counts.values()].reduce((a, b) => a + b, 0);
  return { counts, total, ranked: [...counts.entries()].sort((a, b) => b[1] - a[1]) };
}

// Colours an 8x8 character scaled up leaves whole inside its cells: a run of
// the colour that covers more than a few pixels (edges blend with black).
function solidColours({ counts, total }) {
  return new Set([...counts.entries()].filter(([, n]) => n > total / 5000).map(([c]) => c));
}

async function pageErrors(page) {
  assert.deepEqual(page.errors, [], "the page threw");
}

// The whole page's colours while it is still the start screen.
async function startScreenColours(page) {
  return colourCounts(decodePng(await page.screenshot()));
}

test("the page", { concurrency: true }, async (t) => {
  await Promise.all([
    t.test("the start screen warns and nothing flashes before the click; then the title fades in and flash phase 1 flashes", async () => {
      const page = await openPage();
      const warning = await page.evaluate(`(() => {
        const w = document.querySelector(".warning");
        const r = w.getBoundingClientRect();
        return { text: w.textContent, shown: r.width > 0 && r.height > 0 && !document.getElementById("start").hidden };
      })()`);
      assert.ok(warning.shown, "the warning is on screen");
      assert.match(warning.text, /Photosensitivity warning/);
      assert.match(warning.text, /flashes/);

      for (let k = 0; k < 4; k++) {
        const colours = await startScreenColours(page);
        for (const flash of FLASH_PHASE_1) assert.ok(!colours.has(flash), `start screen shows ${flash}`);
        assert.equal(await page.evaluate("nomwyck2Page.state"), "start");
        assert.equal(await page.evaluate("document.getElementById('screen').hidden"), true);
        await sleep(300);
      }

      await page.click("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");

      await waitForShowTime(page, FADE_MIDWAY);
      const midway = solidColours(await canvasColours(page));
      const greys = [...midway].filter((c) => c !== "0,0,0");
      assert.equal(greys.length, 1, `one caption colour midway through the fade: ${[...midway]}`);
      const [r, g, b] = greys[0].split(",").map(Number);
      assert.ok(r === g && g === b && r > 0 && r < 255, `a grey on its way to white: ${greys[0]}`);

      await waitForShowTime(page, TITLE_WHITE);
      const title = await canvasColours(page);
      assert.deepEqual([...solidColours(title)].sort(), ["0,0,0", WHITE], "the title in white on black");

      const seen = new Set();
      for (const at of PHASE_1) {
        await waitForShowTime(page, at);
        const { ranked, total } = await canvasColours(page);
        const [colour, count] = ranked[0];
        assert.ok(FLASH_PHASE_1.has(colour), `a colour of flash phase 1 at ${at} ms, not ${colour}`);
        assert.ok(count > 0.99 * total, `the whole screen in ${colour} at ${at} ms`);
        seen.add(colour);
      }
      assert.ok(seen.size >= 2, `the colours change: ${[...seen]}`);
      await pageErrors(page);
      await page.close();
    }),

    t.test("keys typed ahead are kept, and Enter ends the show with 0 and its last picture; Play again starts over", async () => {
      const page = await openPage();
      await page.press("Enter");  // the gesture that starts the show: not the show's key
      await page.waitFor("nomwyck2Page.state === 'playing'");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), []);

      // Keys as the PC keyboard gives them; the line input ignores the
      // extended ones, and Ctrl+A erases nothing yet.
      await waitForShowTime(page, 2000);
      for (const key of ["F1", "Shift+Tab", "Alt+x", "Control+a", "ArrowLeft", "\u00e9"]) await page.press(key);
      await page.type("Hi\r");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), [
        [0, 0x3b], [0, 0x0f], [0, 0x2d], [1, 0x1e], [0, 0x4b], [0x82, 0], [72, 0x23], [105, 0x17], [13, 0x1c],
      ]);

      await page.waitFor("nomwyck2Page.state === 'ended'", { timeoutMs: 80000, pollMs: 250 });
      assert.equal(await page.evaluate("nomwyck2Page.exitCode"), 0);
      const line = await page.evaluate("document.getElementById('end').hidden ? '' : document.getElementById('end').textContent");
      assert.match(line, /exit code 0\b/);
      const last = solidColours(await canvasColours(page));
      assert.ok(last.has(LIGHT_BLUE), `the end caption and what was typed stay on the canvas: ${[...last]}`);

      await page.click("#again");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, TITLE_WHITE);
      assert.deepEqual([...solidColours(await canvasColours(page))].sort(), ["0,0,0", WHITE],
                       "the show from the start: the title");
      await pageErrors(page);
      await page.close();
    }),

    t.test("the break key during flash phase 1 ends the show with 255 at caption screen 2's first line end", async () => {
      const page = await openPage();
      await page.click("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, BREAK_AT);
      await page.press("Control+Pause");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), ["break"]);

      await sleep(500);
      const flashing = await canvasColours(page);
      assert.ok(FLASH_PHASE_1.has(flashing.ranked[0][0]), "the flashes go on until the next caption");
      assert.match(await page.evaluate("document.getElementById('break-note').hidden ? '' : document.getElementById('break-note').textContent"),
                   /again to stop at once/, "the page says how to stop at once");

      await page.waitFor("nomwyck2Page.state === 'ended'", { timeoutMs: 40000, pollMs: 100 });
      assert.equal(await page.evaluate("nomwyck2Page.exitCode"), 255);
      const endedAt = await page.evaluate("nomwyck2Page.endedAt - nomwyck2Page.startedAt");
      assert.ok(endedAt > CAPTION_SCREEN_2 - 100 && endedAt < CAPTION_SCREEN_2 + 3000,
                `ended at ${endedAt.toFixed(0)} ms, caption screen 2 begins at ${CAPTION_SCREEN_2} ms`);
      const line = await page.evaluate("document.getElementById('end').textContent");
      assert.match(line, /exit code 255\b/);
      const last = solidColours(await canvasColours(page));
      // Caption screen 2 sets entry 0 to black only after its first line end.
      assert.deepEqual([...last].sort(), [PHASE_4_LAST, LIGHT_RED].sort(),
                       "^C in colour 12 on phase 4's last colour stays on the canvas");
      await pageErrors(page);
      await page.close();
    }),

    t.test("a second break while the first is pending ends the show at once with 255", async () => {
      const page = await openPage();
      await page.click("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, BREAK_AT);
      await page.press("Control+Pause");
      await sleep(500);
      const second = await showTime(page);
      await page.press("Control+Pause");
      await page.waitFor("nomwyck2Page.state === 'ended'", { timeoutMs: 5000, pollMs: 20 });
      assert.equal(await page.evaluate("nomwyck2Page.exitCode"), 255);
      const endedAt = await page.evaluate("nomwyck2Page.endedAt - nomwyck2Page.startedAt");
      assert.ok(endedAt < second + 500, `ended at ${endedAt.toFixed(0)} ms, the second break came at ${second.toFixed(0)} ms`);
      assert.ok(await page.evaluate("document.getElementById('break-note').hidden"), "the note goes with the show");
      await pageErrors(page);
      await page.close();
    }),
  ]);
});
