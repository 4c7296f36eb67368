// presenter_fill.cpp - the X server's rectangle fill, on SDL's own
// connection and window.
#include "presenter_fill.h"

#include <cstring>
#include <vector>

#if NOMWYCK2_HAS_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace window {
namespace {

#if NOMWYCK2_HAS_X11
class X11Fill final : public ServerFill {
 public:
  X11Fill(Display* display, ::Window window, GC gc) : display_(display), window_(window), gc_(gc) {}
  ~X11Fill() override { XFreeGC(display_, gc_); }
  X11Fill(const X11Fill&) = delete;
  X11Fill& operator=(const X11Fill&) = delete;

  void fill(std::uint32_t pixel, std::span<const SDL_Rect> rects) override {
    rectangles_.clear();
    for (const SDL_Rect& r : rects) {
      if (r.w <= 0 || r.h <= 0) continue;
      rectangles_.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                             static_cast<unsigned short>(r.h)});
    }
    if (rectangles_.empty()) return;
    if (!have_pixel_ || pixel != pixel_) {
      XSetForeground(display_, gc_, pixel);
      pixel_ = pixel;
      have_pixel_ = true;
    }
    XFillRectangles(display_, window_, gc_, rectangles_.data(), static_cast<int>(rectangles_.size()));
  }

  void flush() override { XFlush(display_); }

 private:
  Display* display_;
  ::Window window_;
  GC gc_;
  std::vector<XRectangle> rectangles_;
  std::uint32_t pixel_ = 0;
  bool have_pixel_ = false;
};
#endif

}  // namespace

std::unique_ptr<ServerFill> ServerFill::open([[maybe_unused]] SDL_Window* window) {
#if NOMWYCK2_HAS_X11
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  // Exposures of its own would only repeat the window's expose events.
  XGCValues values{};
  values.graphics_exposures = False;
  GC gc = XCreateGC(display, xwindow, GCGraphicsExposures, &values);
  if (gc == nullptr) return nullptr;
  return std::make_unique<X11Fill>(display, xwindow, gc);
#else
  return nullptr;
#endif
}

}  // namespace window
