// captions.cpp - the five caption screens. A caption's row is the number of
// line ends written before it on its screen (every screen starts at row 0,
// column 0), its column comes from its leading spaces, and its colour is
// TextAttr at the moment it is written.
#include "crt.h"
#include "fun.h"
#include "show.h"

// The title fade-in: drawn in colour 1 while entry 1 is black, then entry 1
// rises to white, one grey level every four frames.
void caption_screen_1() {
  DirectVideo = false;
  TextColor(1);
  WriteLn(); WriteLn(); WriteLn(); WriteLn(); WriteLn(); WriteLn(); WriteLn(); WriteLn(); WriteLn();
  set_pal(1, 0, 0, 0);
  Write("            V     E     X       ");
  for (i = 0; i <= 63; i++) {
    retrace();
    retrace();
    retrace();
    retrace();
    set_pal(1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i));
  }
  Delay(3000);
}

void caption_screen_2() {
  DirectVideo = false;
  TextColor(12);
  TextBackground(0);
  WriteLn();
  set_pal(0, 0, 0, 0);
  WriteLn();
  Write("         Nomwyck / Vex  Presents");
  Delay(3000);
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  TextColor(7);
  Write("         Blinkra  Fervor");
  Delay(3000);
}

void caption_screen_3() {
  DirectVideo = false;
  TextBackground(0);
  TextColor(18);
  WriteLn(); WriteLn(); WriteLn();
  set_pal(0, 0, 0, 0);
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  Write("      Wheeeeeeeeeee!!!!!");
  Delay(1300);
}

void caption_screen_4() {
  DirectVideo = false;
  TextColor(6);
  TextBackground(0);
  WriteLn(); WriteLn(); WriteLn(); WriteLn(); WriteLn();
  set_pal(0, 0, 0, 0);
  WriteLn();
  Write(" This Was My contribution to   ");
  Delay(3000);
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  TextColor(11);
  Write("           Talm Party v4.0 ");
  Delay(1400);
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  TextColor(17);
  Write("     ???? A Vex Product ????");
  Delay(1300);
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  TextColor(6);
  Write("   Some Code Help From Olpan And Jup  ");
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  Delay(1300);
  TextColor(12);
  Write("           see Y`a  Later ");
  Delay(1400);
}

// The end screen: the end caption, then a line typed and ended by Enter.
void caption_screen_5() {
  WriteLn(); WriteLn(); WriteLn(); WriteLn();
  TextColor(9);
  Write("           The       End ");
  ReadLn();
}
