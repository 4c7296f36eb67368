// site_figures.mjs - the web page's sizes as the build made them, for the
// benchmark's table and for the test that holds the docs to them: the served
// page (every file of the site but nomwyck2.html, the way `make serve` and
// any web server give it) and nomwyck2.html, the page in one file, each in
// bytes and gzipped at level 9.
//
//   const { files, page, single } = siteFigures("build-web/site");
//   page.bytes, page.gzipped, single.bytes, single.gzipped
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

export const SINGLE_FILE = "nomwyck2.html";

export function siteFigures(site) {
  const files = readdirSync(site)
    .filter((name) => statSync(join(site, name)).isFile())
    .sort()
    .map((name) => {
      const bytes = readFileSync(join(site, name));
      return { name, bytes: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
    });
  const served = files.filter((file) => file.name !== SINGLE_FILE);
  const single = files.find((file) => file.name === SINGLE_FILE) ?? { name: SINGLE_FILE, bytes: 0, gzipped: 0 };
  return {
    files,
    page: {
      bytes: served.reduce((sum, file) => sum + file.bytes, 0),
      gzipped: served.reduce((sum, file) => sum + file.gzipped, 0),
      count: served.length,
    },
    single,
  };
}
