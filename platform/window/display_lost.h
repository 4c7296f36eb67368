// display_lost.h - a display lost under the window (the X server gone, the
// program's connection killed with xkill, its window destroyed by another
// client) ends the program as closing the window does: one line on
// standard error and exit code 255, where Xlib would print its own report
// and exit with 1.
//
// Call on SDL's thread once SDL's video has started; it acts only where SDL
// drives an X11 display (Wayland's library gives no such hook).
//
//   if (SDL_Init(SDL_INIT_VIDEO) == 0) window::end_on_lost_display();
#pragma once

namespace window {

void end_on_lost_display();

}  // namespace window
