// window_host.cpp - the show in an SDL window on the real clock: SDL on the
// calling thread, the show on its own thread, frames sampled by the frame
// ticker and presented as they come.
#include "window_host.h"

#include <SDL.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "display_lost.h"
#include "frame_slot.h"
#include "key_map.h"
#include "picture_file.h"
#include "picture_geometry.h"
#include "presenter.h"
#include "signal_watch.h"

namespace window {
namespace {

using vga::Nanoseconds;

// How long the main thread has to close the window after SIGTERM or SIGHUP
// before the process ends by the signal without it.
constexpr auto kTidyAllowance = std::chrono::seconds(2);

Nanoseconds cpu_time(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<Nanoseconds>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
Nanoseconds thread_cpu() { return cpu_time(CLOCK_THREAD_CPUTIME_ID); }
Nanoseconds process_cpu() { return cpu_time(CLOCK_PROCESS_CPUTIME_ID); }

// What the other threads tell the SDL thread, as SDL user events.
enum class Wake : Sint32 { frame, show_ended, end_by_signal };

// What the threads share besides the machine: whether SDL is up to be
// woken (an event pushed while SDL_Quit runs could crash), and what the
// signal watcher acts on.
struct HostState {
  std::mutex mutex;
  bool sdl_up = false;
  Uint32 event_type = 0;
  vga::Machine* machine = nullptr;    // while the show can be running
  bool break_pending = false;        // SIGINT before the machine existed

  // Wakes the SDL thread, if SDL is up; from any thread.
  void wake(Wake what, int signal_number = 0) {
    std::lock_guard lock(mutex);
    push(what, signal_number);
  }
  void push(Wake what, int signal_number) const {
    if (!sdl_up) return;
    SDL_Event event{};
    event.type = event_type;
    event.user.code = static_cast<Sint32>(what);
    event.user.windowID = static_cast<Uint32>(signal_number);
    SDL_PushEvent(&event);
  }
};

class WindowMachine final : public vga::RealtimeMachine {
 public:
  explicit WindowMachine(HostState& state) : state_(state) {}
  // The ticker calls on_frame, which uses this class's members.
  ~WindowMachine() override { stop_frames(); }

  const FrameSlot& slot() const { return slot_; }
  // The SDL thread has woken for the frames published so far.
  void frames_taken() { wake_pending_.store(false); }
  std::int64_t frames() const { return frames_.load(); }
  Nanoseconds ticker_cpu() const { return ticker_cpu_last_.load() - ticker_cpu_first_.load(); }

 protected:
  void on_break_pending() override {
    std::fprintf(stderr, "nomwyck2: %.*s\n", static_cast<int>(vga::kBreakPendingNotice.size()),
                 vga::kBreakPendingNotice.data());
  }

  void on_frame(std::int64_t k, const vga::Screen& screen) override {
    slot_.publish(k, screen);
    const Nanoseconds cpu = thread_cpu();
    if (frames_.fetch_add(1) == 0) ticker_cpu_first_.store(cpu);
    ticker_cpu_last_.store(cpu);
    if (!wake_pending_.exchange(true)) state_.wake(Wake::frame);
  }

 private:
  HostState& state_;
  FrameSlot slot_;
  std::atomic<bool> wake_pending_{false};
  std::atomic<std::int64_t> frames_{0};
  std::atomic<Nanoseconds> ticker_cpu_first_{0};
  std::atomic<Nanoseconds> ticker_cpu_last_{0};
};

void on_signal(HostState& state, int sig) {
  std::unique_lock lock(state.mutex);
  if (sig == SIGINT) {
    if (state.machine != nullptr) {
      state.machine->press_break();
    } else if (!state.break_pending) {
      state.break_pending = true;
    } else {
      _exit(255);  // a second break before the show has begun: stop at once
    }
    return;
  }
  // SIGTERM, SIGHUP: the SDL thread closes the window, then the process
  // ends by the signal; without a window there is nothing to close.
  if (!state.sdl_up) vga::die_by_signal(sig);
  state.push(Wake::end_by_signal, sig);
  lock.unlock();
  std::this_thread::sleep_for(kTidyAllowance);
  vga::die_by_signal(sig);
}

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Why WAYLAND_DISPLAY names no socket, or "": a name that is not a path is
// looked up in XDG_RUNTIME_DIR, and without that the Wayland library would
// only print a complaint of its own.
std::string wayland_problem() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display == nullptr || *display == '\0' || *display == '/') return "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return "";
  return std::string("WAYLAND_DISPLAY=") + display + " names no socket: XDG_RUNTIME_DIR is " +
         (runtime == nullptr || *runtime == '\0' ? "not set" : "not an absolute path");
}

// The video drivers to try: those of the displays the environment names.
// Left to itself SDL would end on its offscreen driver, a window nobody
// sees; SDL_VIDEODRIVER, when set, is the user's choice.
std::string video_drivers() {
  if (set("SDL_VIDEODRIVER")) return std::getenv("SDL_VIDEODRIVER");
  std::string drivers;
  if (set("DISPLAY")) drivers = "x11";
  if (set("WAYLAND_DISPLAY") && wayland_problem().empty()) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

std::string display_failure() {
  const std::string sdl = SDL_GetError();
  if (set("SDL_VIDEODRIVER")) return std::string("cannot open SDL_VIDEODRIVER=") + std::getenv("SDL_VIDEODRIVER") + " (" + sdl + ")";
  std::string where;
  if (set("DISPLAY")) where = std::string("DISPLAY=") + std::getenv("DISPLAY");
  const std::string wayland = wayland_problem();
  if (set("WAYLAND_DISPLAY") && wayland.empty()) {
    where += (where.empty() ? "WAYLAND_DISPLAY=" : " or WAYLAND_DISPLAY=") + std::string(std::getenv("WAYLAND_DISPLAY"));
  }
  return "cannot connect to " + where + " (" + sdl + ")" + (wayland.empty() ? "" : "; " + wayland);
}

// SDL from initialisation to SDL_Quit, and the window.
class SdlSession {
 public:
  explicit SdlSession(HostState& state) : state_(state) {}
  ~SdlSession() { close(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;

  bool open(std::string& why) {
    // The signals are ours (the signal watcher's); SDL would make them quit events.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    const std::string drivers = video_drivers();
    if (drivers.empty()) {
      why = set("WAYLAND_DISPLAY") ? wayland_problem() : "neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      why = display_failure();
      SDL_Quit();
      return false;
    }
    initialised_ = true;
    end_on_lost_display();
    event_type_ = SDL_RegisterEvents(1);
    {
      std::lock_guard lock(state_.mutex);
      state_.event_type = event_type_;
      state_.sdl_up = true;
    }
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const Area size = default_window_size(usable.w, usable.h);
    window_ = SDL_CreateWindow("nomwyck2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
      why = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, vga::kWidth, vga::kWidth * 3 / 4);
    presenter_ = open_presenter(window_, why);
    return presenter_ != nullptr;
  }

  // Closes the window and SDL; the ticker must have stopped.
  void close() {
    presenter_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (!initialised_) return;
    {
      std::lock_guard lock(state_.mutex);
      state_.sdl_up = false;
    }
    SDL_Quit();
    initialised_ = false;
  }

  SDL_Window* window() const { return window_; }
  Presenter& presenter() const { return *presenter_; }
  Uint32 event_type() const { return event_type_; }

 private:
  HostState& state_;
  bool initialised_ = false;
  Uint32 event_type_ = 0;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
};

void toggle_fullscreen(SDL_Window* window) {
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

void save_on_request(const vga::Screen& on_screen) {
  const SavedPicture saved = save_picture(on_screen, ".");
  if (saved.error.empty()) {
    std::fprintf(stderr, "nomwyck2: saved the picture on screen as %s\n", saved.path.c_str());
  } else {
    std::fprintf(stderr, "nomwyck2: %s\n", saved.error.c_str());
  }
}

// The picture that was last drawn, to tell whether a frame changes it.
struct DrawnPicture {
  bool drawn = false;
  std::uint64_t version = 0;
  vga::Palette palette{};

  bool differs(const vga::Screen& screen) const {
    return !drawn || screen.pixel_version != version || screen.palette != palette;
  }
  void remember(const vga::Screen& screen) {
    drawn = true;
    version = screen.pixel_version;
    palette = screen.palette;
  }
};

}  // namespace

std::optional<ShowReport> play_show_in_window(const ShowOptions& options, std::string& why) {
  HostState state;
  // Before any other thread starts (SDL's and the driver's included), so
  // that every thread leaves these signals to the watcher.
  vga::SignalWatch signals([&state](int sig) { on_signal(state, sig); });

  SdlSession sdl(state);
  if (!sdl.open(why)) return std::nullopt;
  SDL_Window* window = sdl.window();
  if (options.fullscreen) toggle_fullscreen(window);
  SDL_ShowWindow(window);
  SDL_StartTextInput();

  ShowReport report;
  report.presenter = sdl.presenter().name();

  // The frame clock starts with the machine, right before the show.
  auto machine = std::make_unique<WindowMachine>(state);
  machine->record_waits(options.wait_log);
  {
    std::lock_guard lock(state.mutex);
    state.machine = machine.get();
    if (state.break_pending) machine->press_break();
  }
  // Anything that ends the process while the show thread runs ends it here,
  // so that no static destructor runs under the show's feet.
  const auto end_now = [&](int exit_code, int sig) {
    {
      std::lock_guard lock(state.mutex);
      state.machine = nullptr;
    }
    machine->stop_frames();
    sdl.close();
    std::fflush(nullptr);
    if (sig != 0) vga::die_by_signal(sig);
    _exit(exit_code);
  };

  vga::Screen picture;
  machine->adapter().copy_screen(picture);
  DrawnPicture drawn;
  bool redraw = true;

  const Nanoseconds wall_start = vga::now_ns();
  const Nanoseconds process_start = process_cpu();
  const Nanoseconds main_start = thread_cpu();
  machine->start_frames();
  const std::function<void()>& program = options.program;
  int exit_code = 0;
  Nanoseconds show_cpu = 0;
  const Uint32 event_type = sdl.event_type();
  // Also looked at when no event comes, so a lost wake-up cannot keep the
  // window open after the show has ended.
  std::atomic<bool> show_done{false};
  std::thread show([&] {
    const Nanoseconds start = thread_cpu();
    exit_code = machine->run(program);
    show_cpu = thread_cpu() - start;
    show_done.store(true);
    state.wake(Wake::show_ended);
  });

  KeyTranslator keys;
  std::int64_t frame_shown = -1;
  bool ended = false;
  while (!ended) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 500) == 0) {
      ended = show_done.load();
      continue;
    }
    bool new_frame = false;
    do {
      switch (event.type) {
        case SDL_QUIT:
          end_now(255, 0);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) end_now(255, 0);
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            sdl.presenter().resized();
            redraw = true;
          }
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          sdl.presenter().resized();
          redraw = true;
          break;
        case SDL_KEYDOWN: {
          const SDL_Keysym& k = event.key.keysym;
          const KeyAction action = keys.key_down(k.sym, k.mod, event.key.repeat != 0);
          switch (action.kind) {
            case KeyAction::Kind::key: machine->keys().push(action.key); break;
            case KeyAction::Kind::break_key: machine->press_break(); break;
            case KeyAction::Kind::toggle_fullscreen: toggle_fullscreen(window); break;
            case KeyAction::Kind::save_picture: save_on_request(picture); break;
            case KeyAction::Kind::none: break;
          }
          break;
        }
        case SDL_KEYUP:
          keys.key_up();
          break;
        case SDL_TEXTINPUT:
          for (const host::Key key : keys.text(event.text.text)) machine->keys().push(key);
          break;
        default:
          if (event.type == event_type) {
            switch (static_cast<Wake>(event.user.code)) {
              case Wake::frame: new_frame = true; break;
              case Wake::show_ended: ended = true; break;
              case Wake::end_by_signal: end_now(0, static_cast<int>(event.user.windowID)); break;
            }
          }
          break;
      }
    } while (!ended && SDL_PollEvent(&event) != 0);
    // A second break while the first was pending: as a closed window.
    if (machine->stop_requested()) end_now(255, 0);
    if (new_frame) {
      machine->frames_taken();
      if (machine->slot().take_newer(frame_shown, picture) && drawn.differs(picture)) redraw = true;
    }
    if (redraw && !ended) {
      sdl.presenter().present(picture);
      drawn.remember(picture);
      ++report.presented;
      redraw = false;
    }
  }

  show.join();
  machine->stop_frames();
  report.exit_code = exit_code;
  report.wall = vga::now_ns() - wall_start;
  report.process_cpu = process_cpu() - process_start;
  report.main_cpu = thread_cpu() - main_start;
  report.show_cpu = show_cpu;
  report.ticker_cpu = machine->ticker_cpu();
  report.frames = machine->frames();
  {
    std::lock_guard lock(state.mutex);
    state.machine = nullptr;
  }
  sdl.close();
  return report;
}

}  // namespace window
