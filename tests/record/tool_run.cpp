// tool_run.cpp - child processes and scratch folders for the capture tests.
#include "tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts a program with its output going to files rather than pipes, so a child that writes a lot
// never blocks on a reader. The constructor launches it, send() may signal it while it runs, and
// wait() reaps it and then reads the files back. A positive pid_ marks a child not yet reaped,
// which the destructor kills.
extern char** environ;

namespace {

// A file that cannot be opened gives an empty string, as happens for "err" when standard error
// went to the caller's descriptor.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp() overwrites the six X's in place, so afterwards the
  // pattern is the folder's real path.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nomwyck2-capture-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  root_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> ScratchFolder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) names.push_back(entry.path().filename());
  // Directory iteration has no set order; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> recorder(std::vector<std::string> args) {
  args.insert(args.begin(), NOMWYCK2_RECORD);
  return args;
}

bool tool_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

RunningTool::RunningTool(const std::vector<std::string>& argv, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, io_.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, io_.path("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // These pointers borrow from argv's strings, which outlive the spawn call; the list must end in
  // a null.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The error comes back as the return value, not through errno.
  const int failed = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

RunningTool::~RunningTool() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void RunningTool::send(int signal_number) const { ::kill(pid_, signal_number); }

ToolRun RunningTool::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may be reused by another process, so the destructor must not kill it.
  pid_ = -1;
  ToolRun run;
  // Just one of these applies: an exit sets exit_code, a fatal signal sets signal.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = slurp(io_.path("out"));
  run.err = slurp(io_.path("err"));
  return run;
}

ToolRun run_tool(const std::vector<std::string>& argv) { return RunningTool(argv).wait(); }
