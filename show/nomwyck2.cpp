// nomwyck2.cpp - the main program: the order of the scenes and the cuts
// between them.
#include "nomwyck2.h"

#include "fun.h"
#include "host/host.h"
#include "show.h"
#include "system.h"

std::uint16_t t;
std::int16_t i;

namespace {

// The set-mode call written out: video BIOS function 0, mode 0x13.
void mode_switch() { host::video_interrupt(0x0013); }

void NOMWYCK2() {
  mode(19);
  caption_screen_1();
  clr_gfx();
  mode_switch();
  t = 0;
  flash_phase_1();
  flash_phase_2();
  flash_phase_3();
  flash_phase_4();
  clr_gfx();
  caption_screen_2();
  t = 0;
  flash_phase_5();
  mode_switch();
  flash_phase_6();
  clr_gfx();
  caption_screen_3();
  flash_phase_7();
  clr_gfx();
  mode_switch();
  caption_screen_4();
  clr_gfx();
  mode_switch();
  caption_screen_5();
}

}  // namespace

void nomwyck2_program() { RunProgram(NOMWYCK2); }
