// web_machine.cpp - waits that yield to the browser, on the program's own time.
#include "web_machine.h"

#include <algorithm>
#include <cmath>

namespace web {

WebMachine::WebMachine(Browser& browser) : browser_(browser), origin_ms_(browser.now_ms()) {}

vga::VirtualTime WebMachine::page_time() const {
  return std::llround((browser_.now_ms() - origin_ms_) * static_cast<double>(vga::kTicksPerMs));
}

std::int64_t WebMachine::frame_begun_at(vga::VirtualTime t) {
  if (t < vga::kFrameStartDelay) return -1;
  return (t - vga::kFrameStartDelay) / vga::kFramePeriod;
}

const Published* WebMachine::frame_shown_at(vga::VirtualTime t) const {
  const std::int64_t k = frame_begun_at(t);
  if (k < 0) return nullptr;
  return timeline_.at(vga::frame_start(k));
}

void WebMachine::wait_retrace_end() { wait_until((now_ / vga::kFramePeriod + 1) * vga::kFramePeriod); }

void WebMachine::wait_milliseconds(std::uint16_t ms) { wait_until(now_ + ms * vga::kTicksPerMs); }

void WebMachine::wait_until(vga::VirtualTime deadline) {
  timeline_.publish(now_, adapter());
  for (;;) {
    if (stop_requested()) return;
    const vga::VirtualTime ahead = deadline - kLead - page_time();
    if (ahead <= 0) break;
    browser_.yield(std::ceil(static_cast<double>(ahead) / vga::kTicksPerMs), false);
  }
  const vga::VirtualTime page = page_time();
  now_ = page - deadline > kFallBehind ? page : deadline;
}

host::Key WebMachine::keyboard_read() {
  bool waited = false;
  for (;;) {
    if (auto key = keys().try_pop()) {
      if (waited) now_ = std::max(now_, page_time());
      return *key;
    }
    timeline_.publish(now_, adapter());
    browser_.yield(kKeyWaitMs, true);
    waited = true;
  }
}

}  // namespace web
