// pending_file.h - an output file that appears under its name only when it
// is complete. It is written under a temporary name in the same folder and
// moved into place by commit(); dropped uncommitted (an error, a signal), it
// leaves nothing behind.
//
//   std::string error;
//   auto file = PendingFile::create("show.avi", /*replace=*/false, error);
//   if (!file) { ... error names the problem ... }
//   write to file->temp_path() or file->stream() ...
//   if (auto failed = file->commit()) { ... }
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class PendingFile {
 public:
  enum class Failure { none, exists, unwritable };

  // Reserves a temporary file beside `path`. Fails with `exists` when `path`
  // is there and `replace` is false, with `unwritable` when the folder cannot
  // take the file; `message` then says why.
  static std::unique_ptr<PendingFile> create(const std::string& path, bool replace, Failure& failure,
                                             std::string& message);
  struct Token {
   private:
    Token() = default;
    friend class PendingFile;
  };
  PendingFile(Token, std::string path, std::string temp_path, int fd, bool replace);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_path_; }
  // A stdio stream on the temporary file, opened on first use.
  std::FILE* stream();

  // Flushes, syncs and moves the file to its name; returns what went wrong,
  // with the temporary file removed, or nothing on success.
  std::optional<std::string> commit();

  // commit() in two halves, for a set of files that should appear together:
  // close_written() every one first (where writes fail), then
  // move_into_place() each.
  std::optional<std::string> close_written();
  std::optional<std::string> move_into_place();

  // Removes every temporary file not yet committed; async-signal-safe, for
  // signal handlers.
  static void remove_all_pending_from_signal();

 private:
  void discard();

  std::string path_;
  std::string temp_path_;
  int fd_;
  std::FILE* stream_ = nullptr;
  bool replace_;
  bool done_ = false;
  int slot_ = -1;
};
