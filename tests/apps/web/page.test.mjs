// page.test.mjs - the web page in headless Chromium, served on 127.0.0.1 by
// the test itself: the start screen, the picture at chosen moments, keys
// typed ahead, the break key (Ctrl+Break and Ctrl+C), the end and playing
// again; on a phone, by touch alone, a tap on the warning starting nothing;
// Stop and Pause with the mouse, the keys, the keyboard alone and on a
// phone; the
// app's manifest and icons, a first visit that takes each file once, a
// second visit with the server gone; the page opened from a file address,
// and nomwyck2.html, the page in one file, playing from one. And the docs'
// figures of the page's size and files, against the build's. The show runs in real time, so the cases run side by side,
// each in a page of its own; the longest play the whole show (about 65 s).
//
//   node tests/apps/web/page.test.mjs [SITE_DIR]     (default build-web/site)
//
// Exits 77 (skipped) when the page is not built or Chromium is missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { Chromium, chromiumAvailable, CHROMIUM } from "./cdp.mjs";
import { decodePng, colourCounts } from "./png.mjs";
import { serveFolder } from "./static_server.mjs";
import { siteFigures } from "./site_figures.mjs";
import { lastColour, phaseColours, sceneTimes } from "./show_timeline.mjs";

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
const FLASH_PHASE_1 = phaseColours(1);
const PHASE_4_LAST = lastColour(4);  // entry 0 as flash phase 4 leaves it

// Moments after the start, in ms of the show's clock.
const AT = sceneTimes();
const FADE_MIDWAY = 1200;      // entry 1 about a third of the way up to white
const TITLE_WHITE = 5000;      // the fade is done (3.65 s); the cut comes at 6.65 s
// Flash phase 1 runs from 6.65 s to 11.0 s; each of its five steps holds one
// frame, two of them blue, so eight looks see more than one colour but for
// a chance of 1 in 1,500.
const PHASE_1 = Array.from({ length: 8 }, (_, k) => Math.round(AT.phases[0].begin + 550 + 350 * k));
const BREAK_AT = Math.round(AT.phases[0].begin + 1350);
const CAPTION_SCREEN_2 = Math.ceil(AT.screen2);  // its first line end, where the break takes effect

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

const PAGE_READY = "document.readyState === 'complete' && !document.getElementById('play').disabled";

async function openPage(url = server.url) {
  const page = await browser.newPage(url);
  await page.waitFor(PAGE_READY);
  return page;
}

async function openPhonePage() {
  const page = await browser.newPage("about:blank");
  await page.emulatePhone();
  await page.send("Page.navigate", { url: server.url });
  await page.waitFor(PAGE_READY);
  return page;
}

const sharesArea = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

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

// The canvas read back against the picture last drawn, copied whole and
// scaled to the canvas the plain way: how many bytes differ, and how the
// page drew it ("fill" for one colour, "fill and figure" for one colour
// but for a rectangle, "copy" for a full picture).
async function canvasAgainstPlainCopy(page) {
  return page.evaluate(`(() => {
    const p = nomwyck2Page.picture;
    const plain = document.createElement("canvas");
    plain.width = WIDTH;
    plain.height = HEIGHT;
    plain.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(Module.HEAPU8.slice(p, p + WIDTH * HEIGHT * 4).buffer), WIDTH, HEIGHT), 0, 0);
    const scaled = document.createElement("canvas");
    scaled.width = canvas.width;
    scaled.height = canvas.height;
    const c = scaled.getContext("2d", { alpha: false });
    c.imageSmoothingEnabled = false;
    c.drawImage(plain, 0, 0, scaled.width, scaled.height);
    const want = c.getImageData(0, 0, scaled.width, scaled.height).data;
    const got = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let differ = 0;
    for (let k = 0; k < got.length; k++) differ += got[k] !== want[k];
    const drawn = shown.fill === null ? "copy" : shown.width === 0 ? "fill" : "fill and figure";
    return { differ, drawn };
  })()`);
}

// The show's frames so far: drawn once, never, or more than once.
async function framesSoFar(page) {
  const { shown, skipped, repeated } = await page.evaluate("nomwyck2.stats()");
  return shown + skipped + repeated;
}

// The mouse moved over the picture, and the corner's controls come. It
// moves twice, so that it moves even when it was left where it goes.
async function revealControls(page) {
  const picture = await page.box("#screen");
  await page.move({ x: picture.x + 5, y: picture.y + 5 });
  await page.move({ x: picture.x + picture.width / 2 + Math.random() * 50, y: picture.y + picture.height / 2 });
  await page.waitFor("!document.body.classList.contains('idle')", { timeoutMs: 2000 });
}

// `stop` (a control clicked or tapped) ends the show within a second of
// the show's time, and the page shows exit code 255.
async function stopsAtOnce(page, stop) {
  await stop();
  const stopped = await showTime(page);
  await page.waitFor("nomwyck2Page.state === 'ended'", { timeoutMs: 1000, pollMs: 20 });
  assert.equal(await page.evaluate("nomwyck2Page.exitCode"), 255);
  assert.ok((await page.evaluate("nomwyck2Page.endedAt - nomwyck2Page.startedAt")) - stopped < 1000);
  assert.match(await page.evaluate("document.getElementById('end').textContent"), /exit code 255\b/);
}

const isVisible = (selector) => `(() => {
  const e = document.querySelector(${JSON.stringify(selector)});
  return !e.hidden && e.getBoundingClientRect().width > 0 && Number(getComputedStyle(e).opacity) > 0.5;
})()`;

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
      // A caption and a flash are drawn by filling their colour, and read
      // back exactly as the whole picture copied and scaled.
      const drawnAs = new Set();
      const readBack = async (when) => {
        const { differ, drawn } = await canvasAgainstPlainCopy(page);
        assert.equal(differ, 0, `${when}, drawn as "${drawn}": bytes unlike the picture copied whole`);
        drawnAs.add(drawn);
      };
      await readBack("the title");

      const seen = new Set();
      for (const at of PHASE_1) {
        await waitForShowTime(page, at);
        await readBack(`flash phase 1 at ${at} ms`);
        const { ranked, total } = await canvasColours(page);
        const [colour, count] = ranked[0];
        assert.ok(FLASH_PHASE_1.has(colour), `a colour of flash phase 1 at ${at} ms, not ${colour}`);
        assert.ok(count > 0.99 * total, `the whole screen in ${colour} at ${at} ms`);
        seen.add(colour);
      }
      assert.ok(seen.size >= 2, `the colours change: ${[...seen]}`);
      assert.deepEqual([...drawnAs].sort(), ["fill", "fill and figure"], "flashes filled, the title filled but for its text");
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

    t.test("on a phone, by touch alone: a tap on the warning starts nothing, a tap on the start button starts the " +
           "show, a tap brings up the keys and the keyboard, text and the bar's Backspace and Enter end it with 0; two " +
           "taps fill the screen and leave it", async () => {
      const page = await openPhonePage();
      assert.equal(await page.evaluate("document.querySelector('.touch-hint').hidden"), false, "the start screen says to tap");
      // Reading the warning, a finger lands on it, and on the title.
      const warning = await page.box(".warning");
      await page.tap({ x: warning.x + warning.width / 2, y: warning.y + warning.height / 2 });
      await page.tap("h1");
      await sleep(500);
      assert.equal(await page.evaluate("nomwyck2Page.state"), "start", "a tap on the warning starts nothing");
      assert.ok(await page.evaluate(isVisible(".warning")), "the warning stays");
      await page.tap("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), [], "the tap that starts is not a key");
      assert.equal(await page.evaluate("document.getElementById('touch-keys').hidden"), true, "no bar before a tap");

      await waitForShowTime(page, 1500);
      await page.tap("#screen");
      await page.waitFor("!document.getElementById('touch-keys').hidden");
      assert.equal(await page.evaluate("document.activeElement.id"), "typing", "the field has the keyboard");
      const picture = await page.box("#screen");
      for (const selector of ["#touch-keys", "#typing"]) {
        assert.ok(!sharesArea(await page.box(selector), picture), `${selector} keeps off the picture`);
      }
      assert.ok(picture.width >= 380, `the picture still fills the phone's width: ${picture.width}`);

      await page.tap("#screen");
      await sleep(100);
      await page.tap("#screen");
      await page.waitFor("document.fullscreenElement !== null", { timeoutMs: 3000 });
      await sleep(500);
      await page.tap("#screen");
      await sleep(100);
      await page.tap("#screen");
      await page.waitFor("document.fullscreenElement === null", { timeoutMs: 3000 });

      // Typed ahead: the end screen reads it when it comes. A word still
      // being composed goes before the Enter that follows it.
      await page.insertText("Hix");
      await page.tap("#key-backspace");
      await page.compose("!");
      await page.tap("#key-enter");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"),
                       [[72, 0x23], [105, 0x17], [120, 0x2d], [8, 0x0e], [33, 0x02], [13, 0x1c]],
                       "the keys as the keyboard's, in order");
      assert.equal(await page.evaluate("document.activeElement.id"), "typing", "the bar's buttons leave the keyboard up");

      await page.waitFor("nomwyck2Page.state === 'ended'", { timeoutMs: 80000, pollMs: 250 });
      assert.equal(await page.evaluate("nomwyck2Page.exitCode"), 0);
      assert.match(await page.evaluate("document.getElementById('end').textContent"), /exit code 0\b/);
      assert.equal(await page.evaluate("document.getElementById('touch-keys').hidden"), true, "the bar goes with the show");
      assert.ok(solidColours(await canvasColours(page)).has(LIGHT_BLUE), "the end caption and the line typed stay");
      await pageErrors(page);
      await page.close();
    }),

    t.test("an app: its manifest and icons, and a second visit that plays with the server gone, from the files " +
           "the last visit found", async () => {
      // A copy of the page on a server of its own, to change and to stop.
      const folder = mkdtempSync(join(tmpdir(), "nomwyck2-site-"));
      let own = null;
      try {
        cpSync(site, folder, { recursive: true });
        own = await serveFolder(folder);
        const page = await openPage(own.url);

        const { errors, data } = await page.send("Page.getAppManifest");
        assert.deepEqual(errors, []);
        const manifest = JSON.parse(data);
        assert.equal(manifest.display, "fullscreen");
        assert.equal(manifest.theme_color, "#000000");
        assert.deepEqual(manifest.icons.map((icon) => icon.sizes).sort(), ["192x192", "512x512"]);
        await page.waitFor("navigator.serviceWorker.controller !== null");
        const firstVisit = [...own.served];  // the worker installed: all it fetched is in
        const { installabilityErrors } = await page.send("Page.getInstallabilityErrors");
        assert.deepEqual(installabilityErrors, [], "the browser can install it");

        // Each icon as the browser reads it: its size, black around the
        // title's white, which sits in the middle.
        for (const icon of manifest.icons) {
          const seen = await page.evaluate(`(async () => {
            const bitmap = await createImageBitmap(await (await fetch(${JSON.stringify(icon.src)})).blob());
            const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
            c.drawImage(bitmap, 0, 0);
            const { data } = c.getImageData(0, 0, bitmap.width, bitmap.height);
            const colours = new Set();
            let left = bitmap.width, right = 0, top = bitmap.height, bottom = 0;
            for (let k = 0; k < data.length; k += 4) {
              const colour = data[k] + "," + data[k + 1] + "," + data[k + 2] + "," + data[k + 3];
              colours.add(colour);
              if (colour === "0,0,0,255") continue;
              const x = (k / 4) % bitmap.width, y = Math.floor(k / 4 / bitmap.width);
              left = Math.min(left, x); right = Math.max(right, x + 1);
              top = Math.min(top, y); bottom = Math.max(bottom, y + 1);
            }
            return { size: bitmap.width + "x" + bitmap.height, colours: [...colours].sort(), left, right, top, bottom,
                     width: bitmap.width, height: bitmap.height };
          })()`);
          assert.equal(seen.size, icon.sizes);
          assert.deepEqual(seen.colours, ["0,0,0,255", "255,255,255,255"], `${icon.src}: white on black`);
          assert.ok(Math.abs(seen.left - (seen.width - seen.right)) <= 1 && Math.abs(seen.top - (seen.height - seen.bottom)) <= 1,
                    `${icon.src}: the title in the middle: ${JSON.stringify(seen)}`);
          assert.ok(seen.right - seen.left >= seen.width / 2, `${icon.src}: the title fills it: ${JSON.stringify(seen)}`);
        }

        // The first visit kept every file of the page, and took each from the
        // server about once: the worker kept what the page had loaded.
        const worker = readFileSync(join(folder, "sw.js"), "utf8");
        const files = JSON.parse(worker.match(/const FILES = (\[.*\]);/)[1]).map(([file]) => file);
        const kept = async () => page.evaluate(`(async () => {
          const names = await caches.keys();
          const cache = await caches.open(names[0]);
          return { names, files: (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1)).sort(),
                   index: await (await cache.match("index.html")).text() };
        })()`);
        const first = await kept();
        assert.equal(first.names.length, 1);
        assert.deepEqual(first.files, [...files].sort());
        const sent = (path) => firstVisit.filter((s) => s.path === path).length;
        assert.equal(sent("/show.wasm"), 1, "show.wasm sent once");
        assert.equal(sent("/show.js"), 1, "show.js sent once");
        assert.equal(sent("/") + sent("/index.html"), 1, "the page sent once");
        const pageBytes = [...files, "sw.js"].reduce((sum, file) => sum + statSync(join(folder, file)).size, 0);
        const sentBytes = firstVisit.reduce((sum, s) => sum + s.bytes, 0);
        assert.ok(sentBytes < pageBytes + 4096,
                  `${sentBytes} bytes sent for a page of ${pageBytes}: ${JSON.stringify(firstVisit)}`);

        // A new build on the server: the next visit keeps its files instead.
        const hash = worker.match(/const CACHE = PREFIX \+ "([0-9a-f]+)";/)[1];
        writeFileSync(join(folder, "sw.js"), worker.replace(hash, "0123456789abcdef"));
        writeFileSync(join(folder, "index.html"), readFileSync(join(folder, "index.html"), "utf8") + "<!-- rebuilt -->\n");
        await page.reload();
        await page.waitFor(PAGE_READY);
        await page.waitFor("caches.keys().then((names) => names.length === 1 && names[0].endsWith(' 0123456789abcdef'))");
        const second = await kept();
        assert.deepEqual(second.files, [...files].sort());
        assert.match(second.index, /<!-- rebuilt -->/, "the new page is kept");

        await own.close();
        own = null;
        await page.reload();
        await page.waitFor(PAGE_READY);
        assert.match(await page.evaluate("document.documentElement.outerHTML + document.lastChild.textContent"), /rebuilt/);
        await page.click("#play");
        await page.waitFor("nomwyck2Page.state === 'playing'");
        await waitForShowTime(page, TITLE_WHITE);
        assert.deepEqual([...solidColours(await canvasColours(page))].sort(), ["0,0,0", WHITE],
                         "the show plays with the server gone");
        await pageErrors(page);
        await page.close();
      } finally {
        await own?.close();
        rmSync(folder, { recursive: true, force: true });
      }
    }),

    t.test("Start with reduced flashing: flash phase 1 in softer colours, and the next visit offers it first", async () => {
      // A server of its own: an origin of its own, whose remembered choice
      // no other test sees.
      const own = await serveFolder(site);
      try {
        const page = await openPage(own.url);
        assert.equal(await page.evaluate("document.getElementById('play-reduced').textContent"),
                     "Start with reduced flashing");
        assert.equal(await page.evaluate("document.activeElement.id"), "play", "the faithful show is the first default");
        await page.click("#play-reduced");
        await page.waitFor("nomwyck2Page.state === 'playing'");
        let dimmed = 0;
        for (const at of PHASE_1) {
          await waitForShowTime(page, at);
          const { ranked, total } = await canvasColours(page);
          const [colour, count] = ranked[0];
          assert.ok(count > 0.99 * total, `the whole screen in ${colour} at ${at} ms`);
          if (!FLASH_PHASE_1.has(colour)) dimmed += 1;
        }
        assert.ok(dimmed >= 6, `${dimmed} of ${PHASE_1.length} looks in softer colours`);
        await pageErrors(page);
        await page.close();

        const again = await openPage(own.url);
        assert.equal(await again.evaluate("document.activeElement.id"), "play-reduced", "the remembered choice first");
        await again.press("Enter");
        await again.waitFor("nomwyck2Page.state === 'playing'");
        assert.equal(await again.evaluate("nomwyck2Page.reduced"), true, "Enter starts the remembered choice");
        await pageErrors(again);
        await again.close();
      } finally {
        await own.close();
      }
    }),

    t.test("paced by the display (?sync=display) every frame is drawn once over 20 s; on the exact clock a 60 Hz " +
           "display skips about one in seven; the setting is remembered", async () => {
      const statsAt20s = async (sync) => {
        const page = await openPage(server.url + "?sync=" + sync);
        assert.equal(await page.evaluate("document.getElementById('sync-display').checked"), sync === "display");
        await page.click("#play");
        await page.waitFor("nomwyck2Page.state === 'playing'");
        await waitForShowTime(page, 20000);
        const stats = await page.evaluate("nomwyck2.stats()");
        await pageErrors(page);
        await page.close();
        return stats;
      };
      const [locked, exact] = await Promise.all([statsAt20s("display"), statsAt20s("exact")]);
      console.log("  stats at 20 s:", JSON.stringify({ locked, exact }));
      assert.ok(locked.refreshHz >= 50 && locked.refreshHz <= 250, `animation frames at ${locked.refreshHz} Hz`);
      assert.equal(locked.mode, "display");
      assert.equal(locked.repeated, 0, "no frame drawn twice");
      assert.equal(locked.skipped - locked.dropped, 0, "no frame skipped but at animation frames the browser dropped");
      assert.ok(locked.shown > 0.9 * 20 * locked.refreshHz, `${locked.shown} frames shown`);
      assert.equal(exact.mode, "exact");
      if (Math.abs(exact.refreshHz - 60) < 3) {
        const share = (exact.skipped - exact.dropped) / (exact.shown + exact.skipped - exact.dropped);
        assert.ok(share > 0.10 && share < 0.18, `exact: ${(100 * share).toFixed(1)} % of frames skipped`);
      }

      // The setting, on an origin of its own (its storage is not the other cases').
      const own = server.url.replace("127.0.0.1", "localhost");
      const first = await openPage(own);
      assert.equal(await first.evaluate("document.getElementById('sync-display').checked"), false);
      await first.click("#sync-display");
      assert.equal(await first.evaluate("nomwyck2Page.state"), "start", "the setting does not start the show");
      await first.close();
      const again = await openPage(own);
      assert.equal(await again.evaluate("document.getElementById('sync-display').checked"), true, "remembered");
      assert.equal(await again.evaluate("document.getElementById('sync-param-note').hidden"), true);
      await again.close();
      // A value the address cannot mean is said on the start screen; the remembered setting stands.
      const wrong = await openPage(own + "?sync=foo");
      assert.equal(await wrong.evaluate("document.getElementById('sync-display').checked"), true);
      assert.equal(await wrong.evaluate("document.getElementById('sync-param-note').hidden"), false);
      assert.match(await wrong.evaluate("document.getElementById('sync-param-note').textContent"),
                   /\?sync=foo is not a pacing \(display or exact\)/);
      await wrong.close();
      // A very long one is cut, and the start screen is no wider for it.
      const long = await openPage(own + "?sync=" + "x".repeat(3000));
      const seen = await long.evaluate(`(() => {
        const note = document.getElementById("sync-param-note");
        return { text: note.textContent, right: note.getBoundingClientRect().right, width: innerWidth,
                 scrolls: document.getElementById("start").scrollWidth > innerWidth };
      })()`);
      assert.match(seen.text, /\?sync=x{24}… is not a pacing/);
      assert.ok(seen.right <= seen.width && !seen.scrolls, `the note fits: ${JSON.stringify(seen)}`);
      await long.close();
    }),

    t.test("Pause (the key, then the control) holds the frame count still for 3 s and the show goes on where it was; " +
           "the keys that resume are not typed; Stop ends the show within a second with 255", async () => {
      const page = await openPage();
      assert.match(await page.evaluate("document.getElementById('start').textContent"), /Stop/, "the start screen says how to stop");
      await page.click("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, 6000);
      assert.ok(await page.evaluate("document.body.classList.contains('idle')"), "no controls over the picture while idle");

      // The Pause key, and any key goes on.
      await page.press("Pause");
      assert.equal(await page.evaluate("nomwyck2Page.paused"), true);
      assert.match(await page.evaluate("document.getElementById('pause-note').textContent"), /Paused/);
      await sleep(300);
      await page.press("a");
      assert.equal(await page.evaluate("nomwyck2Page.paused"), false);
      assert.ok(await page.evaluate("document.getElementById('pause-note').hidden"));

      // The control: the picture and the frame count stand still for 3 s.
      await waitForShowTime(page, 7800);
      await revealControls(page);
      await page.waitFor(isVisible("#pause") + " && " + isVisible("#stop"), { timeoutMs: 1000 });  // they come with the mouse
      await page.click("#pause");
      assert.equal(await page.evaluate("document.getElementById('pause').textContent"), "Resume");
      const heldAt = await framesSoFar(page);
      const heldPicture = await canvasColours(page);
      for (let k = 0; k < 3; k++) {
        await sleep(1000);
        assert.equal(await framesSoFar(page), heldAt, `the frame count after ${k + 1} s of the pause`);
      }
      // (The controls were over it at first: its main colour is the picture's.)
      assert.equal((await canvasColours(page)).ranked[0][0], heldPicture.ranked[0][0], "the picture stays");
      // Paused, the controls do not fade: Resume is there 5 s on.
      await sleep(2000);
      assert.ok(await page.evaluate(isVisible("#pause")), "Resume is shown 5 s into the pause");
      assert.equal(await page.evaluate("document.getElementById('pause').textContent"), "Resume");
      await page.press("Enter");
      assert.equal(await page.evaluate("nomwyck2Page.paused"), false);
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), [], "neither key that resumed went to the show");
      const { pausedMs } = await page.evaluate("nomwyck2.stats()");
      assert.ok(pausedMs > 5000 && pausedMs < 6000, `paused for ${pausedMs} ms`);
      await page.waitFor("document.body.classList.contains('idle')", { timeoutMs: 3000 });  // going on, they fade

      // Where it was: the frame count goes on from there, at the show's pace.
      await sleep(1000);
      const elapsed = (await showTime(page)) - (await page.evaluate("nomwyck2.stats().pausedMs"));
      const frames = await framesSoFar(page);
      assert.ok(frames > heldAt + 50, `${frames} frames, ${heldAt} when paused`);
      assert.ok(Math.abs(frames - elapsed * 0.070086) < 10, `${frames} frames in ${elapsed.toFixed(0)} ms of the show's time`);
      assert.ok(FLASH_PHASE_1.has((await canvasColours(page)).ranked[0][0]), "flash phase 1 again, where it was");

      await revealControls(page);
      await stopsAtOnce(page, () => page.click("#stop"));
      assert.ok(await page.evaluate("document.getElementById('stop').hidden"), "no Stop once the show has ended");
      await pageErrors(page);
      await page.close();
    }),

    t.test("on a phone, paced by the display: a tap brings Pause and the bar's Stop; a pause skips no frame; Stop ends " +
           "the show within a second with 255", async () => {
      const page = await browser.newPage("about:blank");
      await page.emulatePhone();
      await page.send("Page.navigate", { url: server.url + "?sync=display" });
      await page.waitFor(PAGE_READY);
      await page.tap("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, 2000);
      await page.tap("#screen");
      await page.waitFor(isVisible("#key-stop"));
      await page.waitFor(isVisible("#pause"));
      const picture = await page.box("#screen");
      assert.ok(!sharesArea(await page.box("#key-stop"), picture), "the bar's Stop keeps off the picture");
      await page.tap("#pause");
      await page.waitFor("nomwyck2Page.paused");
      const heldAt = await framesSoFar(page);
      await sleep(1000);
      assert.equal(await framesSoFar(page), heldAt, "held");
      await page.tap("#key-enter");  // goes on, and is not typed
      await page.waitFor("!nomwyck2Page.paused");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), []);
      await sleep(1000);
      const stats = await page.evaluate("nomwyck2.stats()");
      if (stats.mode === "display") {
        assert.equal(stats.skipped - stats.dropped, 0, `no frame skipped across the pause: ${JSON.stringify(stats)}`);
      }
      assert.ok(await framesSoFar(page) > heldAt + 30, "the show goes on");

      await stopsAtOnce(page, () => page.tap("#key-stop"));
      await pageErrors(page);
      await page.close();
    }),

    t.test("opened from a file address the page says it needs a web server, how to serve it, and where the " +
           "page in one file is", async () => {
      const page = await browser.newPage(pathToFileURL(resolve(site, "index.html")).href);
      await page.waitFor("document.readyState === 'complete'");
      await page.waitFor(isVisible("#no-server"));
      const note = await page.evaluate("document.getElementById('no-server').textContent");
      assert.match(note, /needs a web server/);
      assert.match(note, /make serve/);
      assert.match(note, /nomwyck2\.html/);
      assert.notEqual(await page.evaluate("document.getElementById('play').textContent"), "Loading…");
      await sleep(300);
      await pageErrors(page);  // it did not ask for what the browser refuses
      // The link leads to the page that plays.
      await page.evaluate("document.getElementById('single-file').click()");
      await page.waitFor("location.pathname.endsWith('/nomwyck2.html') && document.readyState === 'complete'");
      await page.waitFor(PAGE_READY);
      await page.close();
    }),

    t.test("nomwyck2.html alone in a folder, from a file address: the warning, reduced flashing, Pause holds it, " +
           "Stop ends it within a second with 255", async () => {
      const single = resolve(site, "nomwyck2.html");
      const bytes = statSync(single).size;
      assert.ok(bytes < 300 * 1024, `nomwyck2.html is ${bytes} bytes`);
      const folder = mkdtempSync(join(tmpdir(), "nomwyck2-file-"));
      try {
        copyFileSync(single, join(folder, "nomwyck2.html"));
        const page = await openPage(pathToFileURL(join(folder, "nomwyck2.html")).href);
        const served = await openPage();
        const warning = "document.querySelector('.warning').textContent";
        assert.equal(await page.evaluate(warning), await served.evaluate(warning), "the served page's warning");
        await served.close();
        assert.ok(await page.evaluate("document.getElementById('no-server').hidden"));
        assert.ok(await page.evaluate("!navigator.serviceWorker || navigator.serviceWorker.controller === null"));

        await page.click("#play-reduced");
        await page.waitFor("nomwyck2Page.state === 'playing'");
        assert.equal(await page.evaluate("nomwyck2Page.reduced"), true);
        let dimmed = 0;
        for (const at of PHASE_1.slice(0, 4)) {
          await waitForShowTime(page, at);
          const { ranked, total } = await canvasColours(page);
          if (ranked[0][1] > 0.99 * total && !FLASH_PHASE_1.has(ranked[0][0])) dimmed += 1;
        }
        assert.ok(dimmed >= 2, `${dimmed} of 4 looks at flash phase 1 in softer colours`);

        await revealControls(page);
        await page.click("#pause");
        await page.waitFor("nomwyck2Page.paused");
        const heldAt = await framesSoFar(page);
        await sleep(1000);
        assert.equal(await framesSoFar(page), heldAt, "held");
        await page.press("Enter");
        await page.waitFor("!nomwyck2Page.paused");
        await sleep(500);
        assert.ok(await framesSoFar(page) > heldAt + 20, "the show goes on");

        await revealControls(page);
        await stopsAtOnce(page, () => page.click("#stop"));
        await pageErrors(page);
        assert.deepEqual(page.console, [], "nothing said on the console");
        await page.close();
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    }),

    t.test("on a phone held sideways the start screen is taller than the screen: it shows the warning from its " +
           "top and scrolls to the rest", async () => {
      const page = await browser.newPage("about:blank");
      await page.emulatePhone({ width: 844, height: 390 });
      await page.send("Page.navigate", { url: server.url });
      await page.waitFor(PAGE_READY);
      const seen = await page.evaluate(`(() => {
        const start = document.getElementById("start");
        const warning = document.querySelector(".warning").getBoundingClientRect();
        const title = document.querySelector("h1").getBoundingClientRect();
        start.scrollTop = start.scrollHeight;
        const last = document.getElementById("sync-setting").getBoundingClientRect();
        return { title: title.top, warningBottom: warning.bottom, lastBottom: last.bottom, height: innerHeight,
                 taller: start.scrollHeight > innerHeight };
      })()`);
      assert.ok(seen.taller, `the start screen fits: ${JSON.stringify(seen)}`);
      assert.ok(seen.title >= 0 && seen.warningBottom <= seen.height, `the title and the warning first: ${JSON.stringify(seen)}`);
      assert.ok(seen.lastBottom <= seen.height, `scrolled, its last line on screen: ${JSON.stringify(seen)}`);
      await page.close();
    }),

    t.test("by the keyboard alone: Esc, or Tab once the controls are shown, puts the focus on Stop during the " +
           "flashes; Space on Pause holds it and Ctrl+C breaks it; Enter on Stop ends the show at once with 255 and puts the focus on Play " +
           "again; the lines under the picture are a live region and the picture is named", async () => {
      const page = await openPage();
      const named = await page.evaluate(`(() => {
        const status = document.querySelector("[role=status]");
        return { live: status?.getAttribute("aria-live"),
                 holds: ["break-note", "pause-note", "end"].every((id) => status?.contains(document.getElementById(id))),
                 picture: document.getElementById("screen").getAttribute("aria-label") };
      })()`);
      assert.equal(named.live, "polite");
      assert.ok(named.holds, "the break, pause and end lines are in the status region");
      assert.match(named.picture ?? "", /flashes/, "the picture has a name");
      const focused = "document.activeElement.id";
      await page.press("Enter");  // on Start the show, which has the focus
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, PHASE_1[0]);
      assert.ok(FLASH_PHASE_1.has((await canvasColours(page)).ranked[0][0]), "flashing");
      assert.ok(await page.evaluate("document.body.classList.contains('idle')"));

      await page.press("Escape");
      assert.equal(await page.evaluate(focused), "stop");
      await page.waitFor(isVisible("#stop"), { timeoutMs: 1000 });  // Stop is shown
      await page.press("Escape");  // the keys back to the show
      assert.notEqual(await page.evaluate(focused), "stop");
      await page.press("Tab");  // the controls still shown
      assert.equal(await page.evaluate(focused), "stop");
      await page.press("Shift+Tab");
      assert.equal(await page.evaluate(focused), "pause");
      await page.press(" ");
      await page.waitFor("nomwyck2Page.paused");
      assert.equal(await page.evaluate(focused), "pause", "the focus stays on Resume");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), [], "none of these keys reached the show");
      await page.press("Control+c");  // paused, the break key goes on and is a break
      await page.waitFor("!nomwyck2Page.paused");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), ["break"]);
      await page.press("Tab");
      assert.equal(await page.evaluate(focused), "stop");

      await stopsAtOnce(page, () => page.press("Enter"));
      assert.equal(await page.evaluate(focused), "again", "the focus on Play again");
      await page.press("Enter");  // at once after the end: no choice to play again
      await sleep(200);
      assert.equal(await page.evaluate("nomwyck2Page.state"), "ended");
      await pageErrors(page);
      await page.close();
    }),

    t.test("Ctrl+C is the break key too: a second break (Ctrl+Break) while the first is pending ends the show at " +
           "once with 255", async () => {
      const page = await openPage();
      await page.click("#play");
      await page.waitFor("nomwyck2Page.state === 'playing'");
      await waitForShowTime(page, BREAK_AT);
      await page.press("Control+c");
      assert.deepEqual(await page.evaluate("nomwyck2Page.keys"), ["break"]);
      await sleep(500);
      assert.equal(await page.evaluate("nomwyck2Page.state"), "playing", "the flashes go on until the next caption");
      assert.match(await page.evaluate("document.getElementById('break-note').hidden ? '' : document.getElementById('break-note').textContent"),
                   /Ctrl\+C or Ctrl\+Break stops the show at its next caption; press it again to stop at once/);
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

// The sizes the docs give, "about N KB (M KB gzipped)", are the served
// page's and nomwyck2.html's as built, each figure within a tenth: a few
// bytes more need no edit, a page grown by a third cannot hide. The manual
// page counts the site's files.
test("the docs give the page's sizes and its files as built", () => {
  const sources = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
  const { files, page, single } = siteFigures(site);
  const near = (kb, bytes) => Math.abs(kb * 1024 - bytes) <= bytes / 10;
  const built = { "the served page": page, "nomwyck2.html": single };
  const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
  for (const doc of ["README.md", "docs/web-page.md"]) {
    const text = readFileSync(join(sources, doc), "utf8").replace(/\s+/g, " ");
    const given = [...text.matchAll(/about (\d+) KB[^()]{0,20}\((\d+) KB gzipped/g)]
      .map((m) => ({ text: m[0], kb: Number(m[1]), gzipped: Number(m[2]) }));
    const fits = (g, f) => near(g.kb, f.bytes) && near(g.gzipped, f.gzipped);
    for (const [name, figures] of Object.entries(built)) {
      assert.ok(given.some((g) => fits(g, figures)),
                `${doc} gives no size near ${name}'s ${kb(figures.bytes)} (${kb(figures.gzipped)} gzipped)`);
    }
    for (const g of given) {
      assert.ok(Object.values(built).some((f) => fits(g, f)), `${doc}: "${g.text}" is no size the build has`);
    }
  }
  const manual = readFileSync(join(sources, "dist/man/nomwyck2.6.in"), "utf8").replace(/\s+/g, " ");
  const numbers = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"];
  const said = manual.match(/: (\w+) static files/)?.[1];
  assert.equal(numbers.indexOf(said), files.length, `the manual's FILES says "${said} static files" for ${files.length}`);
});
