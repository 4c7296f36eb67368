// show_timeline.h - when each scene of the show begins, worked out from the
// scene order alone: a retrace ends at the next frame boundary, a delay lasts
// exactly its milliseconds, and everything else takes no time on the virtual
// clock. Tests use it to say when a caption is written and when it goes.
//
//   constexpr SceneTimes at = scene_times();
//   run.pixels_at(at.screen2 + ms(1));   // caption screen 2 just after it began
#pragma once

#include <initializer_list>

#include "virtual_machine.h"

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
};

constexpr SceneTimes scene_times() {
  core::Ticks now = 0;
  const auto retrace = [&now] { now = core::next_boundary_after(now); };
  const auto delay = [&now](int ms) { now += ms * core::kTicksPerMs; };
  const auto phase = [&](std::initializer_list<int> step_delays, int passes) {
    for (int p = 0; p < passes; ++p) {
      for (int d : step_delays) {
        delay(d);
        retrace();
      }
    }
  };
  SceneTimes at{};
  for (int step = 0; step < 64 * 4; ++step) retrace();
  delay(3000);
  at.cut1 = now;
  phase({0, 0, 0, 0, 0}, 61);
  at.phase2 = now;
  phase({70, 18}, 115);
  at.phase3 = now;
  phase({0, 0, 0, 0, 0}, 135);
  at.phase4 = now;
  phase({0, 0, 0, 0, 0}, 10);
  at.screen2 = now;
  delay(3000);
  at.show_name = now;
  delay(3000);
  at.phase5 = now;
  phase({60, 16, 16, 16}, 61);
  at.cut3 = now;
  phase({60, 17}, 1);
  at.screen3 = now;
  delay(1300);
  at.phase7 = now;
  phase({60, 16, 16, 16, 60, 16, 16, 16, 60, 16, 16, 16}, 13);
  at.credits = now;
  delay(3000 + 1400 + 1300 + 1300 + 1400);
  at.end_screen = now;
  return at;
}
