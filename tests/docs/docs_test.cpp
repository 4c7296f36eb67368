// docs_test.cpp - the docs held to what the build does. The show's lengths
// (to the end screen, its flashes, the seconds over the flash thresholds in
// a recording with its tail), as the recorder measures them, make one
// sentence, and every page that gives the lengths gives that sentence word
// for word (and "about N seconds", where a page gives the length alone, the
// same length); the web page, for a visitor who records nothing, gives
// them in a sentence of its own. The way to stop the show is one sentence
// too, in every page that tells it and in nomwyck2 --help. The README's examples of nomwyck2-record and nomwyck2-flash run
// in order, as written, in an empty folder: each ends with the exit code it
// says (0 unless its comment says "exit code N" or "exits with N") and
// none floods the terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = NOMWYCK2_SOURCE_DIR;

std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

struct Lengths {
  double end_screen_ms = 0;  // when the end screen begins
  double flashes_ms = 0;     // the flash phases together
  double tail_ms = 0;        // recorded after the end screen began
  int hazardous = 0, whole_seconds = 0;
};

// The recorder's trace and flash summary of the show as it plays.
Lengths measure(const ScratchFolder& folder) {
  const ToolRun run = run_tool({NOMWYCK2_RECORD, "--trace", folder.path("trace.csv"), "--flash-report",
                                folder.path("flashes.csv")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Lengths lengths;
  std::smatch summary;
  EXPECT_TRUE(std::regex_search(run.err, summary, std::regex("([0-9]+) hazardous seconds of ([0-9]+)"))) << run.err;
  if (!summary.empty()) {
    lengths.hazardous = std::stoi(summary[1]);
    lengths.whole_seconds = std::stoi(summary[2]);
  }
  // frame,start_ms,r0,g0,b0,r1,g1,b1,indices
  std::istringstream trace(read_file(folder.path("trace.csv")));
  std::string line;
  std::getline(trace, line);
  struct Frame {
    double start;
    bool flash;  // the background (entry 0) lit
    std::string picture;
  };
  std::vector<Frame> frames;
  while (std::getline(trace, line)) {
    const std::vector<std::string> f = csv_fields(line);
    if (f.size() < 9) continue;
    frames.push_back({std::stod(f[1]), f[2] + f[3] + f[4] != "000", line.substr(line.find(',', line.find(',') + 1))});
  }
  EXPECT_GT(frames.size(), 4000u);
  if (frames.empty()) return lengths;
  const double frame = frames[1].start - frames[0].start;
  const double end = frames.back().start + frame;
  // The end screen: the last picture, from the frame it first appears.
  std::size_t first = frames.size() - 1;
  while (first > 0 && frames[first - 1].picture == frames.back().picture) --first;
  lengths.end_screen_ms = frames[first].start;
  lengths.tail_ms = end - lengths.end_screen_ms;
  // A flash phase: lit backgrounds with no more than a few frames of black
  // between them (phase 2's steps), up to the next caption.
  double run_start = -1, last_lit = -1;
  for (const Frame& f : frames) {
    if (!f.flash) continue;
    if (run_start >= 0 && f.start - last_lit > 200) {
      lengths.flashes_ms += last_lit + frame - run_start;
      run_start = -1;
    }
    if (run_start < 0) run_start = f.start;
    last_lit = f.start;
  }
  if (run_start >= 0) lengths.flashes_ms += last_lit + frame - run_start;
  return lengths;
}

TEST(Docs, EveryPageThatGivesTheShowsLengthsGivesTheMeasuredOnesInOneSentence) {
  ScratchFolder folder("nomwyck2-docs");
  const Lengths measured = measure(folder);
  const auto seconds = [](double ms) { return std::to_string(std::lround(ms / 1000)); };
  const std::string sentence = "The show lasts " + seconds(measured.end_screen_ms) +
                               " seconds up to its end screen, which then waits for Enter; " +
                               seconds(measured.flashes_ms) + " of them are colour flashes, and " +
                               std::to_string(measured.hazardous) + " of the " +
                               std::to_string(measured.whole_seconds) +
                               " whole seconds a recording covers (the recorder adds a tail of " +
                               seconds(measured.tail_ms) + " seconds) exceed the accepted flash thresholds.";
  SCOPED_TRACE("measured: " + sentence);
  for (const char* page : {"README.md", "docs/nomwyck2.md", "docs/flash-analysis.md", "dist/man/nomwyck2.6.in",
                           "dist/man/nomwyck2-record.1.in", "dist/org.nomwyck2.nomwyck2.metainfo.xml.in"}) {
    const std::string text = read_file(kSource / page);
    ASSERT_FALSE(text.empty()) << page;
    EXPECT_NE(words_of(text).find(sentence), std::string::npos) << page << " does not give the show's lengths as measured";
  }
  // The page's warning: the same figures, but the show's own seconds over
  // the thresholds (its end screen, where a recording's tail falls, has no
  // flashes).
  const std::string visitor = "The show lasts " + seconds(measured.end_screen_ms) +
                              " seconds up to its end screen, which then waits for Enter; " +
                              seconds(measured.flashes_ms) + " of them are colour flashes, and in " +
                              std::to_string(measured.hazardous) +
                              " of its seconds the flashing exceeds the accepted flash thresholds.";
  EXPECT_NE(words_of(read_file(kSource / "apps/web/index.html")).find(visitor), std::string::npos)
      << "the web page's warning does not say: " << visitor;
  // Where a page gives the show's length alone, "about N seconds", it is the same.
  for (const char* page : {"README.md", "docs/nomwyck2.md", "docs/window.md", "dist/man/nomwyck2.6.in"}) {
    const std::string text = words_of(read_file(kSource / page));
    int found = 0;
    const std::regex about("about ([0-9]+) seconds");
    for (std::sregex_iterator k(text.begin(), text.end(), about), end; k != end; ++k, ++found) {
      EXPECT_EQ((*k)[1].str(), seconds(measured.end_screen_ms)) << page << ": " << k->str();
    }
    EXPECT_GT(found, 0) << page;
  }
}

TEST(Docs, EveryPageThatTellsHowToStopTheShowSaysItInOneSentence) {
  const std::string sentence = "Ctrl+C or Ctrl+Break stops the show at its next caption; press it again to stop at once.";
  for (const char* page : {"README.md", "docs/nomwyck2.md", "docs/web-page.md", "dist/man/nomwyck2.6.in",
                           "apps/web/index.html"}) {
    EXPECT_NE(words_of(read_file(kSource / page)).find(sentence), std::string::npos) << page;
  }
  const ToolRun help = run_tool({NOMWYCK2_PLAYER, "--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(words_of(help.out).find(sentence), std::string::npos) << "nomwyck2 --help:\n" << help.out;
}

struct Example {
  std::string command;
  int exit_code = 0;
};

// The README's lines that run the recorder or the analyser, in order.
std::vector<Example> readme_examples() {
  std::istringstream readme(read_file(kSource / "README.md"));
  std::vector<Example> examples;
  bool in_shell = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("```", 0) == 0) {
      in_shell = !in_shell && line == "```sh";
      continue;
    }
    if (!in_shell) continue;
    if (line.rfind("build/nomwyck2-record ", 0) != 0 && line.rfind("build/nomwyck2-flash ", 0) != 0) continue;
    Example example{line.substr(0, line.find(" #")), 0};
    std::smatch said;
    if (std::regex_search(line, said, std::regex("#.*(exit code|exits with) ([0-9]+)"))) {
      example.exit_code = std::stoi(said[2]);
    }
    examples.push_back(example);
  }
  return examples;
}

TEST(Docs, TheReadmesRecorderAndAnalyserExamplesRunInOrderInAnEmptyFolder) {
  if (!NOMWYCK2_RUN_EXAMPLES) GTEST_SKIP() << "whole recordings: not in this build (NOMWYCK2_SLOW_TESTS=OFF)";
  ScratchFolder folder("nomwyck2-examples");
  fs::create_directory_symlink(NOMWYCK2_PROGRAMS_DIR, folder.root() / "build");
  const std::vector<Example> examples = readme_examples();
  EXPECT_GE(examples.size(), 8u);
  for (const Example& example : examples) {
    const ToolRun run = run_tool({"sh", "-c", example.command}, {.folder = folder.root().string()});
    EXPECT_EQ(run.exit_code, example.exit_code) << example.command << "\n" << run.err;
    const std::string said = run.out + run.err;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 4) << example.command << " floods the terminal";
  }
}

}  // namespace
