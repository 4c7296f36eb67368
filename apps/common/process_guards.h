// process_guards.h - what a program that writes files whole or not at all
// sets up before it writes: a closed standard descriptor held by /dev/null,
// so the first file opened does not take its place, and the terminating
// signals made to remove every pending file (pending_file.h) first.
//
//   const bool stdout_closed = hold_closed_standard_descriptors();
//   if (standard_descriptor_was_closed(standard_descriptor_named(path))) refuse(path);  // /dev/stdout and kin
//   PendingFile::reserve_cleanup(outputs);
//   handle_fatal_signals();
//   set_progress_line_standing(progress.redraws());   // a signal ends that line first
//   FatalSignalsHeld held;                              // held off around the commit
#pragma once

#include <signal.h>

#include <string>

// Says whether standard output was closed.
bool hold_closed_standard_descriptors();
// Whether hold_closed_standard_descriptors() found descriptor `fd` closed:
// what is written to it goes nowhere.
bool standard_descriptor_was_closed(int fd);
// The standard descriptor (0, 1 or 2) that `path` names through this
// process's own descriptor links (/dev/stdout, /dev/fd/1, /proc/self/fd/1),
// or -1.
int standard_descriptor_named(const std::string& path);

// The signals whose default is to end the process and that a user or the
// system may send (SIGQUIT and SIGXCPU among them): each removes the
// pending files, then ends the process as it would have; so does a crash
// signal nothing else has taken.
sigset_t fatal_signal_set();
// A signal ignored when we were started (nohup, a parent's choice) stays so.
void handle_fatal_signals();

// The terminating signals held off, on this thread, for the object's life:
// one that comes meanwhile takes effect when it ends.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};
// Whether a progress line may be standing on the terminal (standard error):
// a fatal signal then ends it with a line end.
void set_progress_line_standing(bool standing);
