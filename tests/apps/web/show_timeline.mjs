// show_timeline.mjs - the show's scene order and flash phases for the page's
// tests, from the tests' one table (tests/support/show_timeline.json), timed
// as the C++ tests time them (tests/support/show_timeline.h): a retrace ends
// at the next frame boundary, a delay lasts its milliseconds.
//
//   import { sceneTimes, phaseColours } from "./show_timeline.mjs";
//   sceneTimes().phases[0].begin      // ms from the show's start to flash phase 1
//   phaseColours(1)                   // Set of "r,g,b" as the page draws them
import { readFileSync } from "node:fs";

const table = JSON.parse(readFileSync(new URL("../../support/show_timeline.json", import.meta.url), "utf8"));

// The frame clock (platform/core/frame_clock.h): ticks of 1/10,070 ms.
const TICKS_PER_MS = 10070;
const FRAME_PERIOD = 143680;

// A step's colour as the page draws it: the low 6 bits of each component
// widened to 8 with its own top bits.
function drawn([r, g, b]) {
  return [r, g, b].map((c) => ((c & 63) << 2) | ((c & 63) >> 4)).join(",");
}

export function phaseColours(phase) {
  return new Set(table.phases[phase - 1].steps.map(drawn));
}

export function lastColour(phase) {
  const steps = table.phases[phase - 1].steps;
  return drawn(steps[steps.length - 1]);
}

// When each named scene and each flash phase begins, in ms of the show's clock.
export function sceneTimes() {
  let now = 0;  // ticks
  const retrace = () => { now = (Math.floor(now / FRAME_PERIOD) + 1) * FRAME_PERIOD; };
  const at = { phases: [] };
  for (const part of table.order) {
    if (part.phase) {
      const begin = now / TICKS_PER_MS;
      const { passes, steps } = table.phases[part.phase - 1];
      for (let pass = 0; pass < passes; pass += 1) {
        for (const step of steps) {
          now += step[3] * TICKS_PER_MS;
          retrace();
        }
      }
      at.phases[part.phase - 1] = { begin, end: now / TICKS_PER_MS };
      continue;
    }
    at[part.scene] = now / TICKS_PER_MS;
    for (let k = 0; k < (part.retraces || 0); k += 1) retrace();
    for (const ms of part.delays || []) now += ms * TICKS_PER_MS;
  }
  return at;
}
