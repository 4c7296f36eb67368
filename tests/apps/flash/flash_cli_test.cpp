// flash_cli_test.cpp - nomwyck2-flash's command line: every exit code and
// refusal in one table (what goes to standard output and standard error,
// and what the report file is left as), the report's rows with one video
// and with several, the plot as an output, and the help's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoded_video.h"
#include "xml_reader.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FlashCommandLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchFolder("nomwyck2-flash-cli");
    if (!tool_on_path("ffmpeg")) return;
    std::vector<std::uint32_t> steady(40, 0x808080), hazard, strict_only;
    for (int k = 0; k < 40; ++k) {
      hazard.push_back(k % 6 < 3 ? 0x000000 : 0xFFFFFF);        // 10 flashes a second
      strict_only.push_back(k % 6 < 3 ? 0xFF0000 : 0xAE7800);   // red against orange: WCAG 2.0's red only
    }
    encoded_ = encode({{dir_->path("steady.nut"), 16, 16, "30", solid_frames(16, 16, steady), {}},
                       {dir_->path("hazard.nut"), 16, 16, "30", solid_frames(16, 16, hazard), {}},
                       {dir_->path("strict.nut"), 16, 16, "30", solid_frames(16, 16, strict_only), {}}},
                      *dir_);
    std::ofstream(dir_->path("notes.mp4")) << "not a video at all\n";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!tool_on_path("ffmpeg")) GTEST_SKIP() << "needs ffmpeg to encode the test videos";
    ASSERT_EQ(encoded_, "");
  }
  static std::string path(const std::string& name) { return dir_->path(name); }

  static inline ScratchFolder* dir_ = nullptr;
  static inline std::string encoded_;
};

TEST_F(FlashCommandLine, ExitCodesAndMessages) {
  const std::string steady = path("steady.nut"), hazard = path("hazard.nut"), strict = path("strict.nut");
  const std::string existing = path("existing.csv"), report = path("report.csv");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> out, err;  // parts each must hold
    const char* report;  // what report.csv / existing.csv must hold afterwards: nullptr for no file
    bool stdout_closed = false;  // run with standard output closed (>&-)
  };
  const Case cases[] = {
      {{"--frobnicate", steady}, 2, {}, {"nomwyck2-flash: unknown option '--frobnicate'\nTry 'nomwyck2-flash --help'.\n"}, nullptr},
      {{"--strict=1", steady}, 2, {}, {"option '--strict' takes no value"}, nullptr},
      {{"--force=yes", steady}, 2, {}, {"option '--force' takes no value"}, nullptr},
      {{}, 2, {}, {"no video to analyse"}, nullptr},
      {{"--report"}, 2, {}, {"--report needs a value"}, nullptr},
      {{"--report", report, "--report", existing, steady}, 2, {}, {"--report is given twice"}, nullptr},
      {{"-", "-"}, 2, {}, {"standard input ('-') is given as a video more than once"}, nullptr},
      {{"--force", "--report", steady, steady}, 2, {}, {"is both a video and the report"}, nullptr},
      {{"--help"}, 0, {"usage: nomwyck2-flash [OPTIONS] VIDEO...\n"}, {}, nullptr},
      {{"--version"}, 0, {"nomwyck2-flash " NOMWYCK2_EXPECTED_VERSION}, {}, nullptr},
      {{steady}, 0, {steady + ": flash analysis: no hazardous second in 2 s (40 frames); none by any rule"}, {}, nullptr},
      {{steady, hazard}, 1, {steady + ": flash analysis: no hazardous", hazard + ": flash analysis: 2 hazardous seconds"}, {}, nullptr},
      {{strict}, 0, {"no hazardous second", "; by any rule 2"}, {}, nullptr},
      {{"--strict", strict}, 1, {"; by any rule 2"}, {}, nullptr},
      {{"--strict", steady}, 0, {"none by any rule"}, {}, nullptr},
      // Every video that cannot be opened is named before any is analysed;
      // one that is no video is found by decoding it, the others analysed
      // all the same; 3 before 1.
      {{steady, path("missing.nut"), hazard, dir_->root().string()}, 3, {},
       {path("missing.nut") + ": cannot read: No such file or directory\n",
        dir_->root().string() + ": cannot read: Is a directory\n", "no video is analysed"}, nullptr},
      {{steady, path("notes.mp4"), hazard}, 3, {steady + ": flash", hazard + ": flash"},
       {path("notes.mp4") + ": cannot read: Invalid data found"}, nullptr},
      // The report: never over a file unless forced, whole or not at all.
      {{"--report", existing, steady}, 2, {}, {existing + " exists; use --force to replace it"}, "kept"},
      {{"--report", existing, "--force", steady}, 0, {steady + ": flash"}, {}, "frame,start_ms,"},
      {{"--report", report, steady, path("notes.mp4")}, 3, {steady + ": flash"},
       {"the report " + report + " is not written"}, nullptr},
      {{"--report", "-", steady}, 0, {"frame,start_ms,luminance,general_transitions,red_transitions,hazard,"
                                       "red_saturation_transitions,extended\n0,0.000,0.2159,0,0,0,0,0\n"},
       {steady + ": flash analysis: no hazardous"}, nullptr},
      {{"--report", path("no-such-folder/r.csv"), steady}, 3, {}, {"cannot write " + path("no-such-folder/r.csv")}, nullptr},
      // The plot: one video, an .svg, refused over a file like the report.
      {{"--flash-plot", path("p.svg"), steady, hazard}, 2, {}, {"--flash-plot draws one video"}, nullptr},
      {{"--flash-plot", path("p.png"), steady}, 2, {}, {"the file name must end in .svg"}, nullptr},
      {{"--flash-plot", "-", "--report", "-", steady}, 2, {}, {"cannot both write to standard output"}, nullptr},
      {{"--flash-plot", existing, steady}, 2, {}, {"must end in .svg"}, "kept"},
      {{"--flash-plot", "-", hazard}, 1, {"<svg ", "</svg>"}, {hazard + ": flash analysis: 2 hazardous"}, nullptr},
      // Standard output closed: an output named for it has nowhere to go.
      {{"--report", "/dev/stdout", steady}, 3, {}, {"cannot write /dev/stdout: standard output is closed"}, nullptr, true},
      {{"--help"}, 1, {}, {"nomwyck2-flash: cannot write to standard output: it is closed\n"}, nullptr, true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("nomwyck2-flash" + line);
    std::ofstream(existing) << "kept";
    std::filesystem::remove(report);
    std::vector<std::string> argv = flash_program(c.args);
    if (c.stdout_closed) argv.insert(argv.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >&-"});
    const ToolRun run = run_tool(argv);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& part : c.out) EXPECT_TRUE(has(run.out, part)) << "stdout:\n" << run.out;
    for (const std::string& part : c.err) EXPECT_TRUE(has(run.err, part)) << "stderr:\n" << run.err;
    if (c.exit_code == 2 || c.out.empty()) {
      EXPECT_EQ(run.out, "") << "a refused command line prints nothing but why";
    }
    const bool names_existing = std::find(c.args.begin(), c.args.end(), existing) != c.args.end();
    const std::string written = read_file(names_existing ? existing : report);
    if (c.report == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(report)) << written;
      EXPECT_EQ(read_file(existing), "kept");
    } else {
      EXPECT_EQ(written.substr(0, std::string(c.report).size()), c.report);
    }
    for (const std::string& name : dir_->names()) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
  }
}

TEST_F(FlashCommandLine, WithSeveralVideosTheReportNamesEachRowsFile) {
  const std::string report = path("several.csv");
  const ToolRun run = run_tool(flash_program({"--report", report, path("steady.nut"), path("hazard.nut")}));
  ASSERT_EQ(run.exit_code, 1) << run.err;
  std::istringstream rows(read_file(report));
  std::string row;
  std::getline(rows, row);
  EXPECT_EQ(row, "frame,start_ms,luminance,general_transitions,red_transitions,hazard,red_saturation_transitions,extended,file");
  std::vector<std::string> all;
  while (std::getline(rows, row)) all.push_back(row);
  ASSERT_EQ(all.size(), 80u);
  EXPECT_EQ(all[0], "0,0.000,0.2159,0,0,0,0,0," + path("steady.nut"));
  EXPECT_EQ(all[40], "0,0.000,0.0000,0,0,0,0,0," + path("hazard.nut"));
  // Frame 21 (700 ms) completes the seventh transition of hazard.nut.
  EXPECT_EQ(all[40 + 20], "20,666.667,0.0000,6,0,0,0,0," + path("hazard.nut"));
  EXPECT_EQ(all[40 + 21], "21,700.000,1.0000,7,0,1,0,0," + path("hazard.nut"));
}

// The plot is written with the report, whole, and shows what the summary
// says; an unreadable video leaves neither.
TEST_F(FlashCommandLine, ThePlotIsAnOutputLikeTheReport) {
  const std::string plot = path("plot.svg"), report = path("plot.csv");
  std::filesystem::remove(plot);
  const ToolRun run = run_tool(flash_program({"--flash-plot", plot, "--report", report, path("hazard.nut")}));
  ASSERT_EQ(run.exit_code, 1) << run.err;
  const XmlDocument svg = read_xml(read_file(plot));
  EXPECT_EQ(svg.error, "");
  std::vector<std::string> texts;
  for (const XmlElement* text : svg.all("text")) texts.push_back(text->text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "SC 2.3.1 general: 2 s"), texts.end());
  EXPECT_GT(read_file(report).size(), 100u);
  const ToolRun again = run_tool(flash_program({"--flash-plot", plot, path("hazard.nut")}));
  EXPECT_EQ(again.exit_code, 2);
  std::filesystem::remove(plot);
  const ToolRun missing = run_tool(flash_program({"--flash-plot", plot, path("notes.mp4")}));
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_FALSE(std::filesystem::exists(plot));
}

TEST_F(FlashCommandLine, HelpLinesFitEightyColumns) {
  const ToolRun run = run_tool(flash_program({"--help"}));
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

}  // namespace
