// presenter.h - draws the adapter's picture into the window: through the
// palette, aspect-correct in the largest 4:3 area, letterboxed in black,
// sharp.
//
// Two ways of drawing, chosen when the window opens:
// - the GPU: an SDL renderer with vsync; the picture is enlarged by whole
//   numbers with nearest-neighbour into a render target, which is then
//   scaled linearly into the window;
// - the CPU, where the only renderer is a software rasterizer (no GPU, or a
//   virtual X server): the same scaling done directly into the window's
//   surface, which costs far less than rasterizing it in software. Where
//   the display server can fill rectangles itself (X11), a frame of one
//   colour is one fill, and one of one colour around a small part is a
//   fill around that part and only the part scaled and sent.
// The caller may force one (SDL_RENDER_DRIVER, if set, picks the GPU
// renderer).
//
//   std::string why;
//   auto presenter = window::open_presenter(sdl_window, window::PresenterChoice::automatic, program, why);
//   presenter->present(screen);      // on each new frame
//   presenter->resized();            // on a size change, then present again
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "core/program_identity.h"
#include "vga/adapter.h"

namespace window {

// How the window draws: as suits the display, or forced.
enum class PresenterChoice { automatic, gpu, cpu };

class Presenter {
 public:
  virtual ~Presenter() = default;
  // How it draws, e.g. "SDL renderer (opengl, vsync)".
  virtual std::string name() const = 0;
  // Draws `screen` and shows it.
  virtual void present(const vga::Screen& screen) = 0;
  // Whether present() waits for the display's refresh (vsync).
  virtual bool vsync() const { return false; }
  // The window's size changed, or what it showed was lost.
  virtual void resized() = 0;
};

// The presenter for `window` (the one `choice` forces, where it can open),
// or nullptr with `why` saying what failed; `program` is told why a forced
// CPU presenter could not be had.
std::unique_ptr<Presenter> open_presenter(SDL_Window* window, PresenterChoice choice, const core::ProgramIdentity& program,
                                          std::string& why);

}  // namespace window
