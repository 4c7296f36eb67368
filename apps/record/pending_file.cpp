// pending_file.cpp - temporary-name-then-rename output files.
#include "pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Temporary names that a signal handler must remove. Fixed slots, so the
// handler reads them without locks or allocation.
constexpr int kSlots = 64;
// Size of a slot including the closing NUL, so the longest name that fits is 4095 bytes.
constexpr std::size_t kPathMax = 4096;
char g_pending_paths[kSlots][kPathMax];
std::atomic<bool> g_slot_used[kSlots];

// Returns the slot number, or -1 when the name is too long or all slots are taken. With -1 the
// file still works, but the signal handler does not know of it.
int claim_slot(const std::string& temp_path) {
  if (temp_path.size() >= kPathMax) return -1;
  for (int k = 0; k < kSlots; ++k) {
    bool expected = false;
    // The exchange tests and takes the slot in one step, so two threads cannot claim the same one.
    if (g_slot_used[k].compare_exchange_strong(expected, true)) {
      std::memcpy(g_pending_paths[k], temp_path.c_str(), temp_path.size() + 1);
      return k;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_slot_used[slot].store(false);
}

// "out/show.avi" gives "out", "/show.avi" gives "/" and a bare "show.avi" gives ".".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<PendingFile> PendingFile::create(const std::string& path, bool replace, Failure& failure,
                                                 std::string& message) {
  failure = Failure::none;
  struct stat info {};
  // A failed stat() counts as no file there; if the folder itself is missing, mkstemp() below
  // reports it.
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      failure = Failure::unwritable;
      message = "cannot write " + path + ": it is a folder";
      return nullptr;
    }
    if (!replace) {
      failure = Failure::exists;
      message = path + " exists; use --force to replace it";
      return nullptr;
    }
  }
  // The temporary file shares the target's folder because rename() and link() cannot cross file
  // systems. "out/show.avi" becomes "out/.show.avi.part-XXXXXX".
  std::string temp = folder_of(path) + "/." + name_of(path) + ".part-XXXXXX";
  // mkstemp() writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(temp.begin(), temp.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    failure = Failure::unwritable;
    message = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  ::fchmod(fd, 0644);
  return std::make_unique<PendingFile>(Token{}, path, buffer.data(), fd, replace);
}

PendingFile::PendingFile(Token, std::string path, std::string temp_path, int fd, bool replace)
    : path_(std::move(path)), temp_path_(std::move(temp_path)), fd_(fd), replace_(replace) {
  slot_ = claim_slot(temp_path_);
}

PendingFile::~PendingFile() {
  if (!done_) discard();
}

std::FILE* PendingFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    // From here the stream owns the descriptor, which is why closing goes through either fclose()
    // or close(), not both.
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
  }
  return stream_;
}

// Closes and unlinks the temporary file, and gives the slot back only afterwards, so a signal
// arriving midway still finds the name. Setting done_ keeps the destructor from repeating this.
void PendingFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  ::unlink(temp_path_.c_str());
  release_slot(slot_);
  slot_ = -1;
  done_ = true;
}

std::optional<std::string> PendingFile::close_written() {
  const auto fail = [&]() -> std::optional<std::string> {
    // Copied first, because the calls in discard() may change errno.
    const std::string why = std::strerror(errno);
    discard();
    return "cannot write " + path_ + ": " + why;
  };
  if (stream_ != nullptr) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) return fail();
  }
  // The data must reach the disk before the file gets its final name. EINVAL means the descriptor
  // does not support syncing, which is not a write error.
  if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL) return fail();
  if (stream_ != nullptr) {
    const int closed = std::fclose(stream_);
    // Cleared before the result is checked, as fclose() ends the stream even when it fails and
    // discard() must not close it again.
    stream_ = nullptr;
    fd_ = -1;
    if (closed != 0) return fail();
  } else if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail();
  }
  return std::nullopt;
}

std::optional<std::string> PendingFile::move_into_place() {
  // rename() swaps the new file in atomically, so a reader finds either the old contents or the
  // new.
  if (replace_) {
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      discard();
      return "cannot write " + path_ + ": " + why;
    }
  } else {
    // link() refuses to replace a file that appeared while we wrote.
    if (::link(temp_path_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      discard();
      if (error == EEXIST) return path_ + " appeared while it was being written; use --force to replace it";
      return "cannot write " + path_ + ": " + std::strerror(error);
    }
    ::unlink(temp_path_.c_str());
  }
  release_slot(slot_);
  slot_ = -1;
  done_ = true;
  return std::nullopt;
}

std::optional<std::string> PendingFile::commit() {
  if (auto error = close_written()) return error;
  return move_into_place();
}

// Uses only atomic loads and unlink() on fixed arrays. Slots stay claimed.
void PendingFile::remove_all_pending_from_signal() {
  for (int k = 0; k < kSlots; ++k) {
    if (g_slot_used[k].load()) ::unlink(g_pending_paths[k]);
  }
}
