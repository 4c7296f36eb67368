// The signal watcher: watched signals reach its callback on its own thread,
// and a signal the process was started ignoring (nohup) stays ignored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "realtime/signal_watch.h"

namespace {

// Runs in a child process: the watcher blocks signals for the threads it
// outlives, which would leak into the rest of the test binary.
int in_child(void (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(SignalWatch, DeliversWatchedSignalsAndLeavesIgnoredOnesAlone) {
  const int status = in_child([] {
    signal(SIGHUP, SIG_IGN);
    std::atomic<int> seen{0};
    {
      realtime::SignalWatch watch([&](int sig) { seen.store(sig); });
      kill(getpid(), SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (seen.load() != 0) _exit(2);  // an ignored signal was taken
      kill(getpid(), SIGTERM);
      for (int k = 0; k < 100 && seen.load() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (seen.load() != SIGTERM) _exit(3);
    }
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
