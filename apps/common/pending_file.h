// pending_file.h - an output file that appears under its name only when it
// and every other output of the run are complete. It is written under a
// temporary name beside the file it will replace (beside the file a symbolic
// link names, for a link) and moved into place by commit_together(); dropped
// uncommitted (an error, a signal), it leaves nothing behind.
//
// An output that exists and is not a regular file (a device such as
// /dev/null, a FIFO, standard output as /dev/stdout) is written straight
// through instead: it gets no temporary file and is never replaced.
//
//   PendingFile::reserve_cleanup(outputs);      // once, before the signal handlers
//   PendingFile::Failure failure;
//   std::string message;
//   auto file = PendingFile::create("show.avi", /*replace=*/false, failure, message);
//   if (!file) { ... message names the problem ... }
//   write to file->write_path() or file->stream() ...
//   if (auto failed = file->close_written()) { ... }
//   if (auto failed = PendingFile::commit_together({file.get(), ...})) { ... }
//   ... once every PendingFile is gone, on every way out:
//   for (const std::string& line : PendingFile::take_left_behind()) say(line);  // and fail
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PendingFile {
 public:
  // exists: the name is taken (a file without `replace`, a dangling
  // symbolic link); unwritable: the folder or device cannot take the file.
  enum class Failure { none, exists, unwritable };

  // Sizes the table of temporary names that a signal handler removes: room
  // for `count` more files. Call it before those handlers are installed.
  static void reserve_cleanup(std::size_t count);

  // Reserves `path`: a temporary file beside it, or the device itself. A
  // FIFO with no reader yet is waited for, once `waiting` has been told.
  static std::unique_ptr<PendingFile> create(const std::string& path, bool replace, Failure& failure,
                                             std::string& message,
                                             const std::function<void(const std::string&)>& waiting = {});
  struct Token {
   private:
    Token() = default;
    friend class PendingFile;
  };
  PendingFile(Token, std::string path, std::string target, std::string write_path, int fd, bool replace,
              bool direct);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& path() const { return path_; }
  // Where the bytes go until commit: the temporary file, or the device.
  const std::string& write_path() const { return write_path_; }
  bool direct() const { return direct_; }
  // A stdio stream on the file, opened on first use.
  std::FILE* stream();

  // Flushes, syncs and closes the file; this is where a full disk shows.
  // On failure the temporary file is removed.
  std::optional<std::string> close_written();

  // Moves every closed file into place, or, when one cannot be, puts back
  // what was there before and removes the rest. Call it with the
  // terminating signals blocked.
  static std::optional<std::string> commit_together(const std::vector<PendingFile*>& files);

  // Removes every temporary file not yet committed; async-signal-safe, for
  // signal handlers.
  static void remove_all_pending_from_signal();

  // What could not be put back or removed so far (a file left in place by a
  // failed run, a replaced file's old content still under its hidden name,
  // a temporary file), one line each that names the file and what to do.
  // Anything here means the run did not end as it says: report each line
  // and fail.
  static std::vector<std::string> take_left_behind();

 private:
  void discard();
  void remove_temporary();
  std::optional<std::string> put_in_place();
  void take_back();
  void settle();

  std::string path_;        // as the user gave it, for messages
  std::string target_;      // the file that is replaced: `path_`, or what its links name
  std::string write_path_;  // the temporary file, or `target_` when direct
  std::string backup_;      // during commit: the replaced file under a hidden name
  int fd_;
  std::FILE* stream_ = nullptr;
  bool replace_;
  bool direct_;
  bool placed_ = false;
  bool done_ = false;
  int slot_ = -1;
};

// What a path names, for telling whether two outputs are one file: the
// file's device and inode (through symbolic links, across hard links), or
// for a file not there yet its folder's and its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> file_identity(const std::string& path);
std::optional<FileIdentity> descriptor_identity(int fd);
