// flash.cpp - the seven flash phases. Each rewrites palette entry 0, which
// after a clear is the whole screen: set the colour, wait (delay-paced steps
// only), then wait for the retrace, so every later colour lands in the
// vertical blanking. The counter t runs on from phase to phase.
#include "crt.h"
#include "fun.h"
#include "show.h"

void flash_phase_1() {
  do {
    set_pal(0, 63, 0, 0);
    retrace();
    set_pal(0, 0, 63, 0);
    retrace();
    set_pal(0, 0, 0, 63);
    retrace();
    set_pal(0, 0, 0, 63);
    retrace();
    set_pal(0, 53, 0, 63);
    retrace();
    t = t + 1;
  } while (t <= 60);
}

void flash_phase_2() {
  do {
    set_pal(0, 63, 63, 63);
    Delay(70);
    retrace();
    set_pal(0, 0, 0, 0);
    Delay(18);
    retrace();
    t = t + 1;
  } while (t <= 175);
}

void flash_phase_3() {
  do {
    set_pal(0, 63, 55, 0);
    retrace();
    set_pal(0, 0, 63, 0);
    retrace();
    set_pal(0, 63, 20, 63);
    retrace();
    set_pal(0, 0, 6, 63);
    retrace();
    set_pal(0, 53, 4, 63);
    retrace();
    t = t + 1;
  } while (t <= 310);
}

void flash_phase_4() {
  do {
    set_pal(0, 63, 63, 63);
    retrace();
    set_pal(0, 0, 63, 0);
    retrace();
    set_pal(0, 0, 0, 63);
    retrace();
    set_pal(0, 0, 6, 63);
    retrace();
    set_pal(0, 53, 4, 63);
    retrace();
    t = t + 1;
  } while (t <= 320);
}

void flash_phase_5() {
  do {
    set_pal(0, 63, 63, 63);
    Delay(60);
    retrace();
    set_pal(0, 48, 24, 1);
    Delay(16);
    retrace();
    set_pal(0, 8, 63, 3);
    Delay(16);
    retrace();
    set_pal(0, 4, 4, 64);
    Delay(16);
    retrace();
    t = t + 1;
  } while (t <= 60);
}

void flash_phase_6() {
  do {
    set_pal(0, 63, 63, 63);
    Delay(60);
    retrace();
    set_pal(0, 4, 63, 0);
    Delay(17);
    retrace();
    t = t + 1;
  } while (t <= 60);
}

void flash_phase_7() {
  do {
    set_pal(0, 63, 3, 6);
    Delay(60);
    retrace();
    set_pal(0, 48, 24, 1);
    Delay(16);
    retrace();
    set_pal(0, 8, 63, 3);
    Delay(16);
    retrace();
    set_pal(0, 4, 4, 64);
    Delay(16);
    retrace();
    set_pal(0, 43, 3, 4);
    Delay(60);
    retrace();
    set_pal(0, 28, 24, 1);
    Delay(16);
    retrace();
    set_pal(0, 8, 63, 3);
    Delay(16);
    retrace();
    set_pal(0, 4, 44, 14);
    Delay(16);
    retrace();
    set_pal(0, 3, 43, 6);
    Delay(60);
    retrace();
    set_pal(0, 48, 54, 1);
    Delay(16);
    retrace();
    set_pal(0, 8, 63, 3);
    Delay(16);
    retrace();
    set_pal(0, 4, 2, 64);
    Delay(16);
    retrace();
    t = t + 1;
  } while (t <= 74);
}
