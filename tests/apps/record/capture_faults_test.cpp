// capture_faults_test.cpp - nomwyck2-record when it cannot or must not
// finish a file: an existing one, a folder it cannot write, a full disk, a
// show ended by the break key, a signal mid-capture. Whatever happens, no
// file that looks complete and is not.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "show_run.h"
#include "tool_run.h"

namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An output and the arguments that ask for it, `FILE` standing for its path.
struct Output {
  const char* name;
  std::vector<std::string> args;
};
const Output kOutputs[] = {
    {"t.csv", {"--trace", "FILE"}},
    {"show.avi", {"FILE"}},
    {"show.mp4", {"FILE"}},
    {"snap.png", {"--snapshot", "3000:FILE"}},
};

std::vector<std::string> asking_for(const Output& output, const std::string& path, std::vector<std::string> more = {}) {
  std::vector<std::string> args;
  for (const std::string& a : output.args) {
    const auto at = a.find("FILE");
    args.push_back(at == std::string::npos ? a : a.substr(0, at) + path);
  }
  args.insert(args.end(), more.begin(), more.end());
  return recorder(args);
}

// A small tmpfs of its own over a folder, gone at the end of the test.
class SmallDisk {
 public:
  SmallDisk(const std::string& at, unsigned long flags, const std::string& options) : at_(at) {
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  // Writes a file that takes every free byte.
  void fill() const {
    std::ofstream filler(at_ + "/filler", std::ios::binary);
    const std::string block(4096, '\0');
    for (int k = 0; k < (1 << 16) && filler.write(block.data(), block.size()); ++k) {
    }
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST(CaptureRefusals, AnExistingFileIsKeptUnlessForced) {
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    ScratchFolder folder;
    const std::string path = folder.path(output.name);
    std::ofstream(path) << "keep me";
    const ToolRun refused = run_tool(asking_for(output, path));
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(contains(refused.err, path + " exists; use --force")) << refused.err;
    EXPECT_EQ(read_file(path), "keep me");
    EXPECT_EQ(folder.names(), std::vector<std::string>{output.name});
  }
  // Forced, each is replaced (a short show: the break ends it at 35.8 s).
  for (const Output& output : kOutputs) {
    if (std::string(output.name) == "show.mp4") continue;  // encoding it is the slow part; the code path is shared
    SCOPED_TRACE(output.name);
    ScratchFolder folder;
    const std::string path = folder.path(output.name);
    std::ofstream(path) << "keep me";
    const ToolRun forced = run_tool(asking_for(output, path, {"--force", "--break", "1", "--tail", "0"}));
    EXPECT_EQ(forced.exit_code, 255) << forced.err;
    EXPECT_GT(read_file(path).size(), 500u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{output.name});
  }
}

TEST(CaptureRefusals, MistakesOnTheCommandLineWriteNothing) {
  ScratchFolder folder;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{folder.path("show.mov")}, "must end in .avi or .mkv (lossless archives), .mp4 (H.264) or .webm (VP9)"},
      {{folder.path("show")}, "must end in .avi"},
      {{"--trace", folder.path("x.avi"), folder.path("x.avi")}, "is given for two outputs"},
      {{"--snapshot", "1:" + folder.path("a.png"), "--snapshot", "2:" + folder.path("a.png")}, "is given for two outputs"},
      {{"--snapshot", "99000:" + folder.path("late.png")}, "--snapshot 99000:" + folder.path("late.png") +
                                                              ": the recording ends at 67303 ms"},
      // Before any output is reserved: the video's missing folder would be exit code 3.
      {{"--snapshot", "80000:" + folder.path("late.png"), folder.path("no/such/late.mp4")},
       "--snapshot 80000:" + folder.path("late.png") + ": the recording ends at 67303 ms"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(says);
    const ToolRun run = run_tool(recorder(args));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.err, says)) << run.err;
    EXPECT_TRUE(folder.names().empty());
  }
}

TEST(CaptureFaults, AFolderThatCannotBeWrittenGivesExitCode3) {
  ScratchFolder folder;
  const std::string missing = folder.path("no/such/folder");
  std::filesystem::create_directory(folder.path("read-only"));
  SmallDisk read_only(folder.path("read-only"), MS_RDONLY, "size=64k");
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    const std::string path = missing + "/" + output.name;
    const ToolRun run = run_tool(asking_for(output, path));
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "nomwyck2-record: cannot write " + path + ": No such file or directory\n");
    if (read_only.mounted()) {
      const std::string locked = folder.path("read-only/") + output.name;
      const ToolRun refused = run_tool(asking_for(output, locked));
      EXPECT_EQ(refused.exit_code, 3);
      EXPECT_EQ(refused.err, "nomwyck2-record: cannot write " + locked + ": Read-only file system\n");
    }
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"read-only"});
  if (!read_only.mounted()) GTEST_SKIP() << "the read-only case needs the right to mount a tmpfs";
}

TEST(CaptureFaults, AFullDiskGivesExitCode3AndLeavesNoFile) {
  ScratchFolder folder;
  const std::string disk = folder.path("disk");
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.name);
    std::filesystem::create_directory(disk);
    SmallDisk small(disk, 0, "size=64k");
    if (!small.mounted()) GTEST_SKIP() << "needs the right to mount a tmpfs";
    small.fill();
    const std::string path = disk + "/" + output.name;
    const ToolRun run = run_tool(asking_for(output, path));
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "nomwyck2-record: cannot write " + path + ": No space left on device\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"filler"});
  }
}

TEST(CaptureFaults, ADiskThatFillsPartWayLeavesNoFile) {
  // The archive is some 220 KB: this disk takes the header and the first
  // scenes, then fails.
  ScratchFolder folder;
  const std::string disk = folder.path("disk");
  std::filesystem::create_directory(disk);
  SmallDisk small(disk, 0, "size=96k");
  if (!small.mounted()) GTEST_SKIP() << "needs the right to mount a tmpfs";
  const std::string path = disk + "/show.avi";
  const ToolRun run = run_tool(recorder({"--trace", disk + "/t.csv", path}));
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(contains(run.err, ": No space left on device\n")) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(disk)) << "neither the archive nor the trace may stay";
}

TEST(CaptureFaults, AFullDiskStopsTheCaptureAtTheFirstFailedWrite) {
  // With the trace on standard output, outside the full disk, its rows
  // show how far the capture got: the archive's first frame fails, and a
  // tail of an hour is never played.
  ScratchFolder folder;
  const std::string disk = folder.path("disk");
  std::filesystem::create_directory(disk);
  SmallDisk small(disk, 0, "size=2m");
  if (!small.mounted()) GTEST_SKIP() << "needs the right to mount a tmpfs";
  small.fill();
  for (const char* name : {"show.avi", "show.mp4", "snap.png"}) {
    SCOPED_TRACE(name);
    const std::string path = disk + "/" + name;
    const bool png = std::string(name) == "snap.png";
    const ToolRun run = run_tool(recorder(png ? std::vector<std::string>{"--trace", "-", "--tail", "3600", "--snapshot",
                                                                         "100:" + path}
                                              : std::vector<std::string>{"--trace", "-", "--tail", "3600", path}));
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "nomwyck2-record: cannot write " + path + ": No space left on device\n");
    const auto rows = std::count(run.out.begin(), run.out.end(), '\n') - 1;
    EXPECT_LE(rows, 10) << "frames traced before the capture stopped";
  }
}

TEST(CaptureFaults, AShowEndedByTheBreakKeyStillGivesACompleteFile) {
  if (!tool_on_path("ffprobe")) GTEST_SKIP() << "needs ffprobe (Debian's ffmpeg package)";
  ScratchFolder folder;
  const ToolRun run = run_tool(recorder({"--break", "3000", "--trace", folder.path("t.csv"), folder.path("b.avi")}));
  EXPECT_EQ(run.exit_code, 255) << run.err;
  const std::string trace = read_file(folder.path("t.csv"));
  const auto rows = std::count(trace.begin(), trace.end(), '\n') - 1;
  EXPECT_GT(rows, 2000);
  // Decoding it all: every frame there, the index intact.
  const ToolRun probe = run_tool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                  "stream=nb_frames,nb_read_frames", "-of", "default=noprint_wrappers=1",
                                  folder.path("b.avi")});
  EXPECT_EQ(probe.exit_code, 0);
  EXPECT_EQ(probe.err, "");
  EXPECT_EQ(probe.out, "nb_frames=" + std::to_string(rows) + "\nnb_read_frames=" + std::to_string(rows) + "\n");
}

TEST(CaptureFaults, ASignalMidCaptureRemovesTheTemporaryFile) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ScratchFolder folder;
    // The sharing copy takes seconds: long enough to be stopped part-way.
    RunningTool running(recorder({folder.path("show.mp4")}));
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < give_up) {
      for (const std::string& name : folder.names()) {
        writing = writing || std::filesystem::file_size(folder.path(name)) > 0;
      }
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(writing) << "the capture never began writing";
    std::this_thread::sleep_for(200ms);
    running.send(signal_number);
    const ToolRun run = running.wait();
    EXPECT_EQ(run.signal, signal_number) << "exit code " << run.exit_code << ": " << run.err;
    EXPECT_TRUE(folder.names().empty());
  }
}

}  // namespace
