// break_key.cpp - the break key's vector, kept break and way out.
#include "break_key.h"

namespace core {

BreakKey::Press BreakKey::press() {
  std::lock_guard lock(mutex_);
  if (pending_ || kept_) {
    stop_.store(true);
    return Press::stop;
  }
  if (vector_ == nullptr) {
    kept_ = true;
    return Press::kept;
  }
  vector_();
  pending_ = true;
  return Press::handed_over;
}

host::BreakHandler BreakKey::vector() const {
  std::lock_guard lock(mutex_);
  return vector_;
}

bool BreakKey::set_vector(host::BreakHandler handler) {
  std::lock_guard lock(mutex_);
  vector_ = handler;
  if (!kept_ || handler == nullptr) return false;
  kept_ = false;
  handler();
  pending_ = true;
  return true;
}

void BreakKey::program_ended() {
  std::lock_guard lock(mutex_);
  kept_ = false;
  pending_ = false;
  stop_.store(false);
}

}  // namespace core
