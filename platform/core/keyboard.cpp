// keyboard.cpp - the type-ahead queue.
#include "keyboard.h"

namespace core {

void KeyQueue::push(host::Key key) {
  {
    std::lock_guard lock(mutex_);
    keys_.push_back(key);
  }
  arrived_.notify_one();
}

std::optional<host::Key> KeyQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  const host::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

host::Key KeyQueue::pop_wait() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !keys_.empty(); });
  const host::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyQueue::empty() const {
  std::lock_guard lock(mutex_);
  return keys_.empty();
}

}  // namespace core
