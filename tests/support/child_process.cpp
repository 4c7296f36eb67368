// child_process.cpp - fork and exec for the tests, with the child's
// standard streams redirected and its exit status read back.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<char*> null_terminated(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls. A
// failure is reported on `report` as the errno, and the child ends.
[[noreturn]] void fail_in_child(int report) {
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

void open_in_child(int fd, const char* path, int flags, int report) {
  const int opened = ::open(path, flags, 0600);
  if (opened < 0 || ::dup2(opened, fd) < 0) fail_in_child(report);
  if (opened != fd) ::close(opened);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ToolRun& run) {
  if (run.signal != 0) return os << "signal " << run.signal;
  return os << "exit code " << run.exit_code;
}

bool tool_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

RunningTool::RunningTool(const std::vector<std::string>& argv, const ToolOptions& options) {
  using Input = ToolOptions::Input;
  if (argv.empty()) throw std::invalid_argument("no program to run");
  const std::string in_path = options.input == Input::text ? io_.path("in") : "/dev/null";
  const std::string out_path = io_.path("out"), err_path = io_.path("err");
  if (options.input == Input::text) std::ofstream(in_path, std::ios::binary) << options.input_text;
  std::vector<char*> args = null_terminated(argv);
  // The strings the pointers point into must outlive the exec: a named copy,
  // not value_or's temporary.
  const std::vector<std::string> environment = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = null_terminated(environment);
  // The descriptors are close-on-exec, so that no other child (another
  // thread's) holds them open.
  int out_pipe[2] = {-1, -1};
  if (options.output_to_pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    // Dies with the test process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) fail_in_child(report[1]);
    if (options.input == Input::closed) {
      ::close(STDIN_FILENO);
    } else {
      open_in_child(STDIN_FILENO, in_path.c_str(), O_RDONLY, report[1]);
    }
    if (options.output_to_pipe) {
      if (::dup2(out_pipe[1], STDOUT_FILENO) < 0) fail_in_child(report[1]);
    } else {
      open_in_child(STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, report[1]);
    }
    if (options.error_fd >= 0) {
      if (::dup2(options.error_fd, STDERR_FILENO) < 0) fail_in_child(report[1]);
    } else {
      open_in_child(STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, report[1]);
    }
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) fail_in_child(report[1]);
    if (options.environment) {
      ::execvpe(args[0], args.data(), envp.data());
    } else {
      ::execvp(args[0], args.data());
    }
    fail_in_child(report[1]);
  }

  ::close(report[1]);
  if (options.output_to_pipe) ::close(out_pipe[1]);
  if (pid_ < 0) {
    ::close(report[0]);
    if (options.output_to_pipe) ::close(out_pipe[0]);
    throw std::runtime_error("cannot fork for " + argv[0]);
  }
  // The report pipe closes unread when exec succeeds.
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  output_to_pipe_ = options.output_to_pipe;
  if (output_to_pipe_) out_pipe_ = out_pipe[0];
  if (n > 0) {
    wait();
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  if (out_pipe_ >= 0) ::fcntl(out_pipe_, F_SETFL, O_NONBLOCK);
}

RunningTool::~RunningTool() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_pipe_ >= 0) ::close(out_pipe_);
}

void RunningTool::send(int signal_number) const {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

void RunningTool::read_pipe(bool to_the_end) {
  char buffer[65536];
  while (out_pipe_ >= 0) {
    const ssize_t n = ::read(out_pipe_, buffer, sizeof buffer);
    if (n > 0) {
      piped_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!to_the_end) return;
      pollfd readable{out_pipe_, POLLIN, 0};
      ::poll(&readable, 1, -1);
      continue;
    }
    ::close(out_pipe_);  // its end (or a fault)
    out_pipe_ = -1;
  }
}

ToolRun RunningTool::ended(int status) {
  pid_ = -1;
  read_pipe(true);
  ToolRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = output_to_pipe_ ? piped_ : read_file(io_.path("out"));
  run.err = read_file(io_.path("err"));
  ended_ = run;
  return run;
}

std::optional<ToolRun> RunningTool::wait_for(std::chrono::duration<double> limit) {
  if (ended_) return ended_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
  for (;;) {
    read_pipe(false);  // a full pipe would stop it
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) return ended(status);
    if (done < 0 && errno != EINTR) throw std::runtime_error("lost the child process");
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ToolRun RunningTool::wait() {
  if (ended_) return *ended_;
  read_pipe(true);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the child process");
  }
  return ended(status);
}

ToolRun run_tool(const std::vector<std::string>& argv, const ToolOptions& options) {
  return RunningTool(argv, options).wait();
}

std::string start_xvfb(std::optional<RunningTool>& server) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                          "-nolisten", "tcp"});
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? "" : ":" + number;
}
