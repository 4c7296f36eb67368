// presenter_fill.h - rectangles of the window filled by the display server
// itself: one small request in place of every pixel of them sent as an
// image. Only X11 has one that SDL's window surface can be mixed with;
// elsewhere there is none, and the caller draws every pixel.
//
//   auto fill = window::ServerFill::open(sdl_window);   // nullptr: none here
//   fill->fill(pixel, rects);   // queued; sent with SDL's next update of the surface
//   fill->flush();              // or sent now
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <span>

namespace window {

class ServerFill {
 public:
  virtual ~ServerFill() = default;
  // The display server's fill for `window`, or nullptr where it has none.
  static std::unique_ptr<ServerFill> open(SDL_Window* window);
  // Fills `rects` (in window pixels) with `pixel`, a pixel value of the
  // window surface's format. The request goes out with the connection's
  // next flush, so it is drawn before anything SDL sends after it.
  virtual void fill(std::uint32_t pixel, std::span<const SDL_Rect> rects) = 0;
  // Sends what is queued.
  virtual void flush() = 0;
};

}  // namespace window
