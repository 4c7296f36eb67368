// show.h - what the show's scenes share: the two globals and the scenes.
#pragma once

#include <cstdint>

extern std::uint16_t t;  // phase counter, carried from one flash phase to the next
extern std::int16_t i;   // fade level of the title

void flash_phase_1();
void flash_phase_2();
void flash_phase_3();
void flash_phase_4();
void flash_phase_5();
void flash_phase_6();
void flash_phase_7();

void caption_screen_1();
void caption_screen_2();
void caption_screen_3();
void caption_screen_4();
void caption_screen_5();
