// single_file.mjs - writes nomwyck2.html, the page with everything it needs
// inside it, for playing from a file address (a USB stick, an e-mail
// attachment), where a browser lets a page fetch nothing beside it. It is
// index.html with show.js inlined, show.wasm in base64 handed to the script
// as Module.wasmBinary, the icon as a data address, and no app manifest;
// the attribute data-single-file tells the page that it is this file (it
// then plays from a file address and registers no service worker). Run by
// the build once the other files are in the site's folder:
//
//   node single_file.mjs SITE_DIR      # writes SITE_DIR/nomwyck2.html
//
// Fails, writing nothing, if index.html no longer has the pieces it
// replaces, or if show.js holds what would end its script element early.
import { readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const site = process.argv[2];
if (!site || process.argv.length !== 3) {
  console.error("usage: node single_file.mjs SITE_DIR");
  process.exit(2);
}

function fail(message) {
  console.error(`single_file.mjs: ${message}`);
  process.exit(1);
}

const read = (name) => {
  try {
    return readFileSync(join(site, name));
  } catch (error) {
    fail(`${join(site, name)}: ${error.message}`);
  }
};

let page = read("index.html").toString("utf8");
const script = read("show.js").toString("utf8");
const module = read("show.wasm");
const icon = read("nomwyck2-192.png");

if (/<\/script|<!--/i.test(script)) fail("show.js holds '</script' or '<!--', which cannot go inside a script element");

// Replaces `what` in the page, which must be there `times` times.
function replace(what, by, times = 1) {
  const found = page.split(what).length - 1;
  if (found !== times) fail(`index.html has ${found} of ${JSON.stringify(what)}, not ${times}: update single_file.mjs`);
  page = page.split(what).join(by);
}

replace("<!doctype html>\n",
        "<!doctype html>\n<!-- nomwyck2.html - index.html with the show inside it, for playing from a file: " +
        "built by single_file.mjs. -->\n");
replace('<html lang="en">', '<html lang="en" data-single-file>');
replace('<link rel="manifest" href="manifest.webmanifest">\n', "");
replace('href="nomwyck2-192.png"', `href="data:image/png;base64,${icon.toString("base64")}"`, 2);
const loader = /<script src="show\.js"[^>]*><\/script>\n/;
if (!loader.test(page)) fail("index.html has no <script src=\"show.js\" ...> line: update single_file.mjs");
page = page.replace(loader, () =>
  `<script>Module.wasmBinary = Uint8Array.from(atob("${module.toString("base64")}"), (c) => c.charCodeAt(0));</script>\n` +
  `<script>\n${script}\n</script>\n`);

// Written beside, then renamed: the file is whole or absent.
const output = join(site, "nomwyck2.html");
const part = output + ".part";
try {
  writeFileSync(part, page);
  renameSync(part, output);
} catch (error) {
  rmSync(part, { force: true });
  fail(`${output}: ${error.message}`);
}
