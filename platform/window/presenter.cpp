// presenter.cpp - the GPU and CPU ways of drawing the picture.
#include "presenter.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "picture_flatness.h"
#include "picture_geometry.h"
#include "presenter_fill.h"

namespace window {
namespace {

struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

// Whether the OpenGL driver behind the current context rasterizes on the CPU.
bool software_gl() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* name = get_string(kGlRenderer);
  if (name == nullptr) return false;
  std::string lower(reinterpret_cast<const char*>(name));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* software : {"llvmpipe", "softpipe", "software", "swrast", "swr "}) {
    if (lower.find(software) != std::string::npos) return true;
  }
  return false;
}

// Whether this machine has a GPU that OpenGL could use: without one, the
// renderer could only be a software rasterizer, and trying it first would
// cost a tenth of a second at start-up.
bool gpu_device_present() {
#ifdef __linux__
  return access("/dev/dri", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0;
#else
  return true;
#endif
}

// ---------------------------------------------------------------------------

class GpuPresenter final : public Presenter {
 public:
  static std::unique_ptr<GpuPresenter> open(SDL_Window* window, std::string& why) {
    RendererPtr renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, 0));
    if (!renderer) {
      why = std::string("cannot create a renderer: ") + SDL_GetError();
      return nullptr;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    const std::string_view driver = info.name != nullptr ? info.name : "?";
    const bool gl = driver.substr(0, 6) == "opengl";
    const bool software = (info.flags & SDL_RENDERER_SOFTWARE) != 0 || driver == "software" || (gl && software_gl());
    TexturePtr source(
        SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, vga::kWidth, vga::kHeight));
    if (!source) {
      why = std::string("cannot create a texture: ") + SDL_GetError();
      return nullptr;
    }
    // Scale modes are set on each texture: hints would apply to all, and the
    // environment can override hints.
    SDL_SetTextureScaleMode(source.get(), SDL_ScaleModeNearest);
    return std::make_unique<GpuPresenter>(std::move(renderer), std::move(source), info, software);
  }

  GpuPresenter(RendererPtr renderer, TexturePtr source, const SDL_RendererInfo& info, bool software)
      : renderer_(std::move(renderer)), source_(std::move(source)), info_(info), software_(software) {}

  bool software() const { return software_; }

  std::string name() const override {
    std::string n = "SDL renderer (" + std::string(info_.name != nullptr ? info_.name : "?");
    if (software_) n += ", software rasterizer";
    if ((info_.flags & SDL_RENDERER_PRESENTVSYNC) != 0) n += ", vsync";
    return n + ")";
  }

  void present(const vga::Screen& screen) override {
    upload(screen);
    fit();
    SDL_Renderer* r = renderer_.get();
    SDL_Texture* scaled = enlarged_ ? enlarged_.get() : source_.get();
    if (enlarged_) {
      SDL_SetRenderTarget(r, enlarged_.get());
      SDL_RenderCopy(r, source_.get(), nullptr, nullptr);
      SDL_SetRenderTarget(r, nullptr);
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const SDL_Rect dst{area_.x, area_.y, area_.w, area_.h};
    SDL_RenderCopy(r, scaled, nullptr, &dst);
    SDL_RenderPresent(r);
  }

  void resized() override { fitted_ = false; }
  bool vsync() const override { return (info_.flags & SDL_RENDERER_PRESENTVSYNC) != 0; }

 private:
  void upload(const vga::Screen& screen) {
    const std::array<std::uint32_t, 256> colours = vga::to_rgb32(screen.palette, vga::Layout32::argb_number);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source_.get(), nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < vga::kHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* src = screen.pixels.data() + y * vga::kWidth;
      for (int x = 0; x < vga::kWidth; ++x) row[x] = colours[src[x]];
    }
    SDL_UnlockTexture(source_.get());
  }

  // The area and the enlargement for the window's present size.
  void fit() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    if (fitted_ && w == output_w_ && h == output_h_) return;
    fitted_ = true;
    output_w_ = w;
    output_h_ = h;
    area_ = picture_area(w, h);
    Factors f = prescale_factors(area_);
    if (info_.max_texture_width > 0) f.x = std::max(1, std::min(f.x, info_.max_texture_width / vga::kWidth));
    if (info_.max_texture_height > 0) f.y = std::max(1, std::min(f.y, info_.max_texture_height / vga::kHeight));
    if (enlarged_ && f == factors_) return;
    factors_ = f;
    enlarged_.reset();
    if (SDL_RenderTargetSupported(renderer_.get())) {
      enlarged_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                        vga::kWidth * f.x, vga::kHeight * f.y));
    }
    if (enlarged_) SDL_SetTextureScaleMode(enlarged_.get(), SDL_ScaleModeLinear);
  }

  RendererPtr renderer_;
  TexturePtr source_;
  TexturePtr enlarged_;
  SDL_RendererInfo info_;
  bool software_;
  bool fitted_ = false;
  int output_w_ = 0, output_h_ = 0;
  Area area_;
  Factors factors_;
};

// ---------------------------------------------------------------------------

class SurfacePresenter final : public Presenter {
 public:
  static std::unique_ptr<SurfacePresenter> open(SDL_Window* window, std::string& why) {
    // The window's surface straight to the display server: an accelerated
    // framebuffer would be the software rasterizer again.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
      why = std::string("cannot draw into the window: ") + SDL_GetError();
      return nullptr;
    }
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4 || f->Rloss != 0 || f->Gloss != 0 || f->Bloss != 0) {
      why = std::string("the window's pixels are ") + SDL_GetPixelFormatName(f->format) + ", not 32-bit";
      return nullptr;
    }
    return std::make_unique<SurfacePresenter>(window, ServerFill::open(window));
  }

  SurfacePresenter(SDL_Window* window, std::unique_ptr<ServerFill> fill) : window_(window), fill_(std::move(fill)) {}

  std::string name() const override {
    return std::string("CPU scaling into the window's ") + SDL_GetCurrentVideoDriver() + " surface" +
           (fill_ ? ", flat parts filled by the display server" : "");
  }

  void present(const vga::Screen& screen) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    bool whole = !cleared_;
    if (!scaler_ || surface->w != surface_w_ || surface->h != surface_h_) {
      surface_w_ = surface->w;
      surface_h_ = surface->h;
      area_ = picture_area(surface->w, surface->h);
      scaler_.emplace(area_.w, area_.h);
      whole = true;
    }
    std::uint32_t colours[256];
    for (int k = 0; k < 256; ++k) {
      const vga::Rgb8 c = vga::to_rgb8(screen.palette[static_cast<std::size_t>(k)]);
      colours[k] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
    }
    if (!whole && fill_ && present_flat(screen, colours, surface)) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    auto* origin = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                    area_.y * surface->pitch + area_.x * 4);
    scaler_->scale(screen.pixels, colours, origin, surface->pitch / 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
      SDL_UpdateWindowSurface(window_);
    } else {
      const SDL_Rect rect{area_.x, area_.y, area_.w, area_.h};
      SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
    cleared_ = true;
  }

  void resized() override { cleared_ = false; }

 private:
  // A frame of one colour, or of one colour but for a small part: the
  // display server fills the flat part and only the rest is scaled and sent.
  // False, having drawn nothing, for any other frame. What the window shows
  // is the same as from the whole picture scaled; the surface keeps the
  // last frame only where it was sent, which is all that is ever sent.
  bool present_flat(const vga::Screen& screen, const std::uint32_t (&colours)[256], SDL_Surface* surface) {
    const Flatness flatness = judge_.judge(screen, colours);
    if (flatness.kind == Flatness::Kind::not_flat) return false;
    const Area part = scaler_->reach(flatness.rest);
    // The area around the part, in window pixels: above, below, left, right.
    const int x0 = area_.x + part.x, y0 = area_.y + part.y;
    const SDL_Rect around[] = {
        {area_.x, area_.y, area_.w, part.y},
        {area_.x, y0 + part.h, area_.w, area_.h - part.y - part.h},
        {area_.x, y0, part.x, part.h},
        {x0 + part.w, y0, area_.w - part.x - part.w, part.h},
    };
    if (part.w <= 0 || part.h <= 0) {
      const SDL_Rect all{area_.x, area_.y, area_.w, area_.h};
      fill_->fill(flatness.colour, {&all, 1});
      fill_->flush();
      return true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return true;
    auto* origin = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                    area_.y * surface->pitch + area_.x * 4);
    scaler_->scale(screen.pixels, colours, origin, surface->pitch / 4, part);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // Queued first, so that the fill and the part go to the server together.
    fill_->fill(flatness.colour, around);
    const SDL_Rect sent{x0, y0, part.w, part.h};
    SDL_UpdateWindowSurfaceRects(window_, &sent, 1);
    fill_->flush();
    return true;
  }

  SDL_Window* window_;
  std::unique_ptr<ServerFill> fill_;
  FlatnessJudge judge_;
  std::optional<SharpScaler> scaler_;
  Area area_;
  int surface_w_ = 0, surface_h_ = 0;
  bool cleared_ = false;  // the letterbox is black and on screen
};

}  // namespace

std::unique_ptr<Presenter> open_presenter(SDL_Window* window, PresenterChoice choice, const core::ProgramIdentity& program,
                                          std::string& why) {
  // A renderer the user names is the one to use.
  const bool driver_named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  const bool gpu_forced = choice == PresenterChoice::gpu;
  if (choice != PresenterChoice::cpu && (gpu_forced || driver_named || gpu_device_present())) {
    auto gpu = GpuPresenter::open(window, why);
    if (gpu && (gpu_forced || driver_named || !gpu->software())) return gpu;
  }
  std::string cpu_why;
  if (auto cpu = SurfacePresenter::open(window, cpu_why)) return cpu;
  if (choice == PresenterChoice::cpu) program.say("cannot present on the CPU: " + cpu_why);
  if (auto gpu = GpuPresenter::open(window, why)) return gpu;
  why += "; " + cpu_why;
  return nullptr;
}

}  // namespace window
