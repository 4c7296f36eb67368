// show_timeline.h - the show's scene order and its seven flash phases, and
// when each scene and phase begins, worked out from them alone: a retrace
// ends at the next frame boundary, a delay lasts exactly its milliseconds,
// and everything else takes no time on the virtual clock. The table itself
// is tests/support/show_timeline.json, which the page's tests read too; the
// build turns it into show_timeline_table.h. Needs only the frame clock.
//
//   constexpr SceneTimes at = scene_times();
//   run.pixels_at(at.screen2 + ms(1));                  // caption screen 2 just after it began
//   for (const FlashStep& s : flash_phase(1).steps) ...  // the colours of flash phase 1
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/frame_clock.h"

// One step of a flash phase: the components as the show passes them to the
// palette, and its delay, 0 for a frame-paced step.
struct FlashStep {
  int red, green, blue;
  int delay_ms;

  // As the display shows it: the low 6 bits of each component.
  struct Shown {
    int red, green, blue;
    friend constexpr bool operator==(const Shown&, const Shown&) = default;
  };
  constexpr Shown shown() const { return {red & 63, green & 63, blue & 63}; }
  // As an 8-bit picture shows it, each 6-bit level widened with its own top bits.
  constexpr Shown shown_8bit() const {
    const Shown s = shown();
    return {s.red << 2 | s.red >> 4, s.green << 2 | s.green >> 4, s.blue << 2 | s.blue >> 4};
  }
};

struct FlashPhase {
  int number;  // 1 to 7
  int passes;  // how often its steps run, in order
  std::span<const FlashStep> steps;
};

// One part of the show in turn: a scene (its retraces, then its delays, in
// all `delay_ms`), or flash phase `phase`.
struct ShowPart {
  std::string_view scene;
  int phase;  // 1 to 7, or 0 for a scene
  int retraces;
  int delay_ms;
};

#include "show_timeline_table.h"

constexpr const FlashPhase& flash_phase(int number) { return show_timeline_table::kPhases[number - 1]; }

struct PhaseTimes {
  core::Ticks begin = 0, end = 0;
};

struct SceneTimes {
  core::Ticks cut1;         // end of the title fade-in's delay; flash phase 1 starts
  core::Ticks phase2, phase3, phase4;  // flash phases 2 to 4 start, with no cut between
  core::Ticks screen2;      // scene cut 2 and caption screen 2's writes
  core::Ticks show_name;    // caption screen 2's second caption, 3,000 ms later
  core::Ticks phase5;       // flash phase 5 starts
  core::Ticks cut3;         // the mode switch after flash phase 5
  core::Ticks screen3;      // scene cut 4 and the whee caption
  core::Ticks phase7;       // flash phase 7 starts, the whee caption still on screen
  core::Ticks credits;      // scene cut 5 and the first credit
  core::Ticks end_screen;   // scene cut 6, the end caption and the line input
  PhaseTimes phases[7];     // flash phase k from phases[k - 1].begin to its end
  constexpr const PhaseTimes& phase(int number) const { return phases[number - 1]; }
};

constexpr SceneTimes scene_times() {
  core::Ticks now = 0;
  const auto retrace = [&now] { now = core::next_boundary_after(now); };
  const auto delay = [&now](int ms) { now += ms * core::kTicksPerMs; };
  SceneTimes at{};
  for (const ShowPart& part : show_timeline_table::kOrder) {
    if (part.phase != 0) {
      at.phases[part.phase - 1].begin = now;
      const FlashPhase& phase = flash_phase(part.phase);
      for (int pass = 0; pass < phase.passes; ++pass) {
        for (const FlashStep& step : phase.steps) {
          delay(step.delay_ms);
          retrace();
        }
      }
      at.phases[part.phase - 1].end = now;
      continue;
    }
    if (part.scene == "screen2") at.screen2 = now;
    if (part.scene == "show_name") at.show_name = now;
    if (part.scene == "screen3") at.screen3 = now;
    if (part.scene == "credits") at.credits = now;
    if (part.scene == "end_screen") at.end_screen = now;
    for (int k = 0; k < part.retraces; ++k) retrace();
    delay(part.delay_ms);
  }
  at.cut1 = at.phase(1).begin;
  at.phase2 = at.phase(2).begin;
  at.phase3 = at.phase(3).begin;
  at.phase4 = at.phase(4).begin;
  at.phase5 = at.phase(5).begin;
  at.cut3 = at.phase(6).begin;
  at.phase7 = at.phase(7).begin;
  return at;
}
