// capture_test.cpp - what nomwyck2-record's files hold, checked with FFmpeg's
// own tools: the AVI archive decoded back, at frames from every scene,
// against the show as the virtual host displays it; the MP4 for sharing;
// PNG snapshots; the progress and summary lines.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "flash/limiter.h"
#include "show_run.h"
#include "tool_run.h"

namespace {

constexpr const char* kExactRate = "125875/1796";
constexpr int kRgbFrameBytes = vga::kFrameBytes * 3;

struct TraceRow {
  vga::Rgb entry0, entry1;
  std::string indices;
};

std::vector<TraceRow> read_trace(const std::string& path) {
  std::vector<TraceRow> rows;
  std::istringstream lines(read_file(path));
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() != 9) break;
    const auto level = [&](int k) { return static_cast<std::uint8_t>(std::stoi(f[k])); };
    rows.push_back({{level(2), level(3), level(4)}, {level(5), level(6), level(7)}, f[8]});
  }
  return rows;
}

bool have_ffmpeg_tools() { return tool_on_path("ffprobe") && tool_on_path("ffmpeg"); }

// ffprobe's key=value answer for the video stream and the container.
std::map<std::string, std::string> probe(const std::string& file, const std::string& entries,
                                         const std::string& count = "") {
  std::vector<std::string> argv{"ffprobe", "-v", "error", "-select_streams", "v:0"};
  if (!count.empty()) argv.push_back(count);
  for (const char* a : {"-show_entries", entries.c_str(), "-of", "default=noprint_wrappers=1"}) argv.push_back(a);
  argv.push_back(file);
  const ToolRun run = run_tool(argv);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "ffprobe found faults in " << file;
  std::map<std::string, std::string> values;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The frames numbered `wanted` (ascending), decoded to RGB24. Decoding stops
// after the last of them.
std::vector<std::string> decode_rgb(const std::string& file, const std::vector<std::int64_t>& wanted,
                                    int frame_bytes) {
  std::string select = "select=";
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    select += (k ? "+" : "") + std::string("eq(n\\,") + std::to_string(wanted[k]) + ")";
  }
  const ToolRun run = run_tool({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-vf", select, "-vsync", "0",
                                "-frames:v", std::to_string(wanted.size()), "-f", "rawvideo", "-pix_fmt", "rgb24",
                                "-"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "ffmpeg found faults in " << file;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frame_bytes <= run.out.size(); at += frame_bytes) {
    frames.push_back(run.out.substr(at, frame_bytes));
  }
  EXPECT_EQ(frames.size(), wanted.size()) << "frames decoded from " << file;
  return frames;
}

std::array<std::uint8_t, 3> rgb8(vga::Rgb c) {
  return {vga::level_to_8bit(c.r), vga::level_to_8bit(c.g), vga::level_to_8bit(c.b)};
}

// What a frame looks like through its palette, as RGB24.
std::string expected_rgb(const vga::Pixels& pixels, const vga::Palette& palette) {
  std::string rgb(kRgbFrameBytes, '\0');
  for (int i = 0; i < vga::kFrameBytes; ++i) {
    const auto c = rgb8(palette[pixels[i]]);
    for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = static_cast<char>(c[k]);
  }
  return rgb;
}

// Where two RGB24 frames differ: "" when they match.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got.size() != want.size()) return "sizes differ";
  int differing = 0;
  int first = -1;
  for (int i = 0; i < vga::kFrameBytes; ++i) {
    if (got.compare(i * 3, 3, want, i * 3, 3) != 0) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  if (first < 0) return "";
  std::ostringstream s;
  s << differing << " pixels differ, the first at (" << first % vga::kWidth << ", " << first / vga::kWidth
    << "): got " << +static_cast<std::uint8_t>(got[first * 3]) << "," << +static_cast<std::uint8_t>(got[first * 3 + 1])
    << "," << +static_cast<std::uint8_t>(got[first * 3 + 2]) << " want "
    << +static_cast<std::uint8_t>(want[first * 3]) << "," << +static_cast<std::uint8_t>(want[first * 3 + 1]) << ","
    << +static_cast<std::uint8_t>(want[first * 3 + 2]);
  return s.str();
}

// The default show, recorded once for the whole suite: its trace and its
// archive, and the same show run here for the pictures it displays.
class Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_ffmpeg_tools()) return;
    folder_ = std::make_unique<ScratchFolder>();
    archive_run_ = run_tool(recorder({"--trace", folder_->path("t.csv"), folder_->path("show.avi")}));
    trace_ = read_trace(folder_->path("t.csv"));
    show_ = std::make_unique<ShowRun>(run_show({}, 3 * core::kTicksPerSecond));
  }
  static void TearDownTestSuite() {
    show_.reset();
    folder_.reset();
  }
  void SetUp() override {
    if (!have_ffmpeg_tools()) GTEST_SKIP() << "ffprobe and ffmpeg (Debian's ffmpeg package) are needed";
    ASSERT_EQ(archive_run_.exit_code, 0) << archive_run_.err;
    ASSERT_EQ(trace_.size(), show_->log.rows.size()) << "the recorder and this test saw different shows";
  }

  static core::Ticks start_of(std::int64_t frame) { return show_->log.rows.at(frame).start; }
  static std::string displayed(std::int64_t frame) {
    return expected_rgb(show_->pixels_at(start_of(frame)), show_->palette_at(start_of(frame)));
  }

  static std::unique_ptr<ScratchFolder> folder_;
  static ToolRun archive_run_;
  static std::vector<TraceRow> trace_;
  static std::unique_ptr<ShowRun> show_;
};
std::unique_ptr<ScratchFolder> Capture::folder_;
ToolRun Capture::archive_run_;
std::vector<TraceRow> Capture::trace_;
std::unique_ptr<ShowRun> Capture::show_;

TEST_F(Capture, TheArchiveHoldsEveryTracedFrameAtTheExactRate) {
  const auto stream = probe(folder_->path("show.avi"),
                            "stream=codec_name,width,height,pix_fmt,r_frame_rate,avg_frame_rate,"
                            "sample_aspect_ratio,display_aspect_ratio,nb_read_packets",
                            "-count_packets");
  EXPECT_EQ(stream.at("codec_name"), "zmbv");
  EXPECT_EQ(stream.at("pix_fmt"), "pal8");
  EXPECT_EQ(stream.at("width"), "320");
  EXPECT_EQ(stream.at("height"), "200");
  EXPECT_EQ(stream.at("r_frame_rate"), kExactRate);
  EXPECT_EQ(stream.at("avg_frame_rate"), kExactRate);
  EXPECT_EQ(stream.at("sample_aspect_ratio"), "5:6");
  EXPECT_EQ(stream.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(stream.at("nb_read_packets"), std::to_string(trace_.size()));
}

TEST_F(Capture, TheArchiveDecodesToTheDisplayedFramesOfEveryScene) {
  // From every stretch of frames with the same pixel counts (the title,
  // each flash phase, each caption as it is written): its first, middle
  // and last frame. And twelve frames in a row where entry 0 changes every
  // frame, where a frame dropped or doubled would shift all that follow.
  std::set<std::int64_t> sample;
  std::size_t begin = 0;
  for (std::size_t k = 1; k <= trace_.size(); ++k) {
    if (k == trace_.size() || trace_[k].indices != trace_[begin].indices) {
      sample.insert({static_cast<std::int64_t>(begin), static_cast<std::int64_t>((begin + k - 1) / 2),
                     static_cast<std::int64_t>(k - 1)});
      begin = k;
    }
  }
  std::size_t flashing = 1;
  while (flashing + 1 < trace_.size() &&
         (trace_[flashing].entry0 == trace_[flashing - 1].entry0 || trace_[flashing + 1].entry0 == trace_[flashing].entry0)) {
    ++flashing;
  }
  ASSERT_LT(flashing + 12, trace_.size());
  for (std::size_t k = flashing; k < flashing + 12; ++k) sample.insert(static_cast<std::int64_t>(k));
  const std::vector<std::int64_t> frames(sample.begin(), sample.end());

  const std::vector<std::string> decoded = decode_rgb(folder_->path("show.avi"), frames, kRgbFrameBytes);
  ASSERT_EQ(decoded.size(), frames.size());
  int with_captions = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::int64_t n = frames[k];
    EXPECT_EQ(first_difference(decoded[k], displayed(n)), "") << "frame " << n;
    // The colours the trace gives for entries 0 and 1, where those stand.
    const vga::Pixels& pixels = show_->pixels_at(start_of(n));
    for (int entry : {0, 1}) {
      const auto at = std::find(pixels.begin(), pixels.end(), entry);
      if (at == pixels.end()) continue;
      const auto want = rgb8(entry == 0 ? trace_[n].entry0 : trace_[n].entry1);
      const std::string got = decoded[k].substr((at - pixels.begin()) * 3, 3);
      EXPECT_EQ(got, std::string(want.begin(), want.end())) << "entry " << entry << " in frame " << n;
    }
    if (std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p != 0; })) ++with_captions;
  }
  EXPECT_GE(with_captions, 20) << "the sample should hold the captions of every caption screen";
}

TEST_F(Capture, TheSharingCopyIs1600x1200AtTheSameRateAndDecodesThrough) {
  // The show's first 7 s, to the middle of flash phase 1 (two breaks end
  // it there): the encoding at this size is the slow part, and the frames
  // are the whole show's.
  const std::string mp4 = folder_->path("show.mp4"), csv = folder_->path("short.csv");
  const ToolRun run = run_tool(recorder({"--break", "1", "--break", "7000", "--tail", "0", "--trace", csv, mp4}));
  ASSERT_EQ(run.exit_code, 255) << run.err;
  const std::size_t frames = read_trace(csv).size();
  // -count_frames decodes the whole file.
  const auto stream = probe(mp4,
                            "stream=codec_name,width,height,pix_fmt,r_frame_rate,avg_frame_rate,"
                            "sample_aspect_ratio,display_aspect_ratio,nb_frames,nb_read_frames",
                            "-count_frames");
  EXPECT_EQ(stream.at("codec_name"), "h264");
  EXPECT_EQ(stream.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(stream.at("width"), "1600");
  EXPECT_EQ(stream.at("height"), "1200");
  EXPECT_EQ(stream.at("sample_aspect_ratio"), "1:1");
  EXPECT_EQ(stream.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(stream.at("r_frame_rate"), kExactRate);
  EXPECT_EQ(stream.at("avg_frame_rate"), kExactRate);
  EXPECT_EQ(stream.at("nb_frames"), std::to_string(frames));
  EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(frames));

  // Each pixel is a 5 x 6 block of its colour: the middle of every block
  // whose neighbours share its colour (4:2:0 blurs colour across edges).
  // A caption frame of the title and a flash frame, within H.264's loss.
  const std::int64_t title = 400, flash = 470;
  ASSERT_GT(frames, static_cast<std::size_t>(flash));
  const std::vector<std::string> decoded = decode_rgb(mp4, {title, flash}, 1600 * 1200 * 3);
  ASSERT_EQ(decoded.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const std::int64_t n = k == 0 ? title : flash;
    const vga::Pixels& pixels = show_->pixels_at(start_of(n));
    const vga::Palette& palette = show_->palette_at(start_of(n));
    int checked = 0, off = 0;
    for (int y = 1; y + 1 < vga::kHeight; ++y) {
      for (int x = 1; x + 1 < vga::kWidth; ++x) {
        const std::uint8_t p = pixels[y * vga::kWidth + x];
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) uniform = uniform && pixels[(y + dy) * vga::kWidth + x + dx] == p;
        }
        if (!uniform) continue;
        ++checked;
        const auto want = rgb8(palette[p]);
        const std::size_t at = (static_cast<std::size_t>(y * 6 + 3) * 1600 + x * 5 + 2) * 3;
        for (int c = 0; c < 3; ++c) {
          if (std::abs(static_cast<std::uint8_t>(decoded[k][at + c]) - want[c]) > 8) {
            ++off;
            break;
          }
        }
      }
    }
    EXPECT_GT(checked, 50000) << "frame " << n;
    EXPECT_EQ(off, 0) << "frame " << n << ": blocks not of their pixel's colour";
  }
}

// The Matroska archive and the WebM copy, written in one run with the AVI
// (the same all-or-nothing commit): the show's first 7 s, through the title
// and into flash phase 1. Every frame decoded back: FFV1's exactly the
// displayed picture, VP9's within its loss (each frame scaled back to
// 320x200, the mean and the worst pixel's difference bounded).
TEST_F(Capture, TheMatroskaArchiveAndTheWebMCopyDecodeBackFrameForFrame) {
  const std::string mkv = folder_->path("short.mkv"), webm = folder_->path("short.webm"),
                    csv = folder_->path("short-mkv.csv");
  const ToolRun run = run_tool(
      recorder({"--break", "1", "--break", "7s", "--tail", "0", "--trace", csv, mkv, webm, folder_->path("short.avi")}));
  ASSERT_EQ(run.exit_code, 255) << run.err;
  const std::size_t frames = read_trace(csv).size();
  ASSERT_GT(frames, 470u) << "the clip should reach the flashes";
  // Every frame of `file` as RGB24 at 320x200, through `filter`.
  const auto decode_all = [](const std::string& file, const std::string& filter) {
    const ToolRun decoded = run_tool({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-vf", filter, "-vsync", "0",
                                      "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err.substr(0, 2000);
    EXPECT_EQ(decoded.err.substr(0, 2000), "") << "ffmpeg found faults in " << file;
    return decoded.out;
  };

  // The decoded frames' count is checked by their bytes.
  const auto archive = probe(mkv, "stream=codec_name,width,height,sample_aspect_ratio");
  EXPECT_EQ(archive.at("codec_name"), "ffv1");
  EXPECT_EQ(archive.at("width"), "320");
  EXPECT_EQ(archive.at("height"), "200");
  EXPECT_EQ(archive.at("sample_aspect_ratio"), "5:6");
  const std::string exact = decode_all(mkv, "null");
  ASSERT_EQ(exact.size(), frames * kRgbFrameBytes);

  const auto web = probe(webm, "stream=codec_name,width,height,sample_aspect_ratio,color_space");
  EXPECT_EQ(web.at("codec_name"), "vp9");
  EXPECT_EQ(web.at("width"), "1600");
  EXPECT_EQ(web.at("height"), "1200");
  EXPECT_EQ(web.at("sample_aspect_ratio"), "1:1");
  EXPECT_EQ(web.at("color_space"), "bt709");
  const std::string scaled = decode_all(webm, "scale=320:200:flags=area:in_color_matrix=bt709:in_range=tv");
  ASSERT_EQ(scaled.size(), frames * kRgbFrameBytes);

  double worst_mean = 0;
  int worst_level = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    const std::string want = displayed(static_cast<std::int64_t>(n));
    if (exact.compare(n * kRgbFrameBytes, kRgbFrameBytes, want) != 0) {
      ADD_FAILURE() << "FFV1 frame " << n << ": "
                    << first_difference(exact.substr(n * kRgbFrameBytes, kRgbFrameBytes), want);
    }
    const auto* got = reinterpret_cast<const std::uint8_t*>(scaled.data()) + n * kRgbFrameBytes;
    const auto* shown = reinterpret_cast<const std::uint8_t*>(want.data());
    long long sum = 0;
    int worst = 0;
    for (int i = 0; i < kRgbFrameBytes; ++i) {
      const int d = got[i] > shown[i] ? got[i] - shown[i] : shown[i] - got[i];
      sum += d;
      worst = d > worst ? d : worst;
    }
    const double mean = static_cast<double>(sum) / kRgbFrameBytes;
    worst_mean = std::max(worst_mean, mean);
    worst_level = std::max(worst_level, worst);
    // A frame dropped, doubled or swapped in the flashes is off by far more.
    EXPECT_LT(mean, 3.0) << "VP9 frame " << n;
    EXPECT_LT(worst, 32) << "VP9 frame " << n;
  }
  std::printf("VP9 against the displayed frames: mean difference at most %.2f, worst level %d\n", worst_mean,
              worst_level);
}

// A PNG's chunks, by type (the first of each).
std::map<std::string, std::string> png_chunks(const std::string& png) {
  std::map<std::string, std::string> chunks;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[k])); };
    const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    chunks.emplace(png.substr(at + 4, 4), png.substr(at + 8, length));
    at += 12 + length;
  }
  return chunks;
}

TEST_F(Capture, SnapshotsAreTheFrameOnScreenAtTheirTime) {
  // The first flash frame begins at 6664.314 ms: 6664 still shows the title.
  const int times_ms[] = {0, 3000, 6664, 6665, 40000, 66000};
  std::vector<std::string> args;
  for (int ms_time : times_ms) {
    args.push_back("--snapshot");
    args.push_back(std::to_string(ms_time) + ":" + folder_->path("at" + std::to_string(ms_time) + ".png"));
  }
  const ToolRun run = run_tool(recorder(args));
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::string pixel_shape("\0\0\0\x06\0\0\0\x05\0", 9);  // 6 across, 5 down a unit: 5 wide, 6 tall
  for (int ms_time : times_ms) {
    SCOPED_TRACE(ms_time);
    const std::string file = folder_->path("at" + std::to_string(ms_time) + ".png");
    const auto chunks = png_chunks(read_file(file));
    ASSERT_TRUE(chunks.count("IHDR")) << "not a PNG";
    EXPECT_EQ(chunks.at("IHDR").substr(0, 10), std::string("\0\0\x01\x40\0\0\0\xc8\x08\x03", 10))
        << "320x200, 8-bit palette";
    ASSERT_TRUE(chunks.count("pHYs"));
    EXPECT_EQ(chunks.at("pHYs"), pixel_shape);

    const core::Ticks at = ms(ms_time);
    const bool before_any = at < show_->log.rows.front().start;
    const core::Ticks shown = before_any ? show_->log.rows.front().start : at;
    const std::vector<std::string> decoded = decode_rgb(file, {0}, kRgbFrameBytes);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(first_difference(decoded[0], expected_rgb(show_->pixels_at(shown), show_->palette_at(shown))), "");
  }
  EXPECT_NE(read_file(folder_->path("at6664.png")), read_file(folder_->path("at6665.png")));
}

TEST_F(Capture, WithReducedFlashingTheArchiveAndSnapshotsShowWhatTheFilterPresents) {
  // The filter run here over the show's frames, in order, gives the palette
  // each frame presents.
  flash::Limiter limiter;
  std::vector<vga::Palette> presented;
  vga::Screen screen;
  for (const FrameRow& row : show_->log.rows) {
    screen.palette = show_->palette_at(row.start);
    screen.counts = row.counts;
    screen.pixel_version = row.pixel_version;
    presented.push_back(limiter.step(row.number, screen));
  }
  const auto presented_rgb = [&](std::int64_t frame) {
    return expected_rgb(show_->pixels_at(start_of(frame)), presented.at(frame));
  };
  // Frames of flash phase 1, and of flash phase 5 behind its captions.
  const std::int64_t phase1 = 470, phase5 = 2810;
  std::vector<std::int64_t> frames;
  int filtered = 0;
  for (std::int64_t k = 0; k < 8; ++k) {
    for (const std::int64_t n : {phase1 + k, phase5 + k}) {
      frames.push_back(n);
      filtered += presented.at(n) != show_->palette_at(start_of(n));
    }
  }
  std::sort(frames.begin(), frames.end());
  EXPECT_GT(filtered, 4) << "the sample should hold frames the filter changes";

  const ToolRun run = run_tool(recorder({"--reduced-flashing", "--snapshot", "40000:" + folder_->path("reduced.png"),
                                         folder_->path("reduced.avi")}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> decoded = decode_rgb(folder_->path("reduced.avi"), frames, kRgbFrameBytes);
  ASSERT_EQ(decoded.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(first_difference(decoded[k], presented_rgb(frames[k])), "") << "frame " << frames[k];
  }
  const std::vector<std::string> snapshot = decode_rgb(folder_->path("reduced.png"), {0}, kRgbFrameBytes);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(first_difference(snapshot[0], presented_rgb(show_->frame_at(ms(40000)).number)), "");
}

// The summary line, as it stands alone when standard error is not a terminal:
// what was written, then the figures.
const std::string kFigures =
    R"(: 4718 frames, 67\.3 s of the show in [0-9]+\.[0-9]{2} s, [0-9]+\.[0-9] x real time)";
std::regex summary_of(const std::string& what) {
  return std::regex("nomwyck2-record: wrote " + std::regex_replace(what, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                    kFigures);
}

TEST_F(Capture, TheSummarySaysWhatWasWritten) {
  const std::string err = archive_run_.err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n');
  EXPECT_TRUE(std::regex_match(err.substr(0, err.size() - 1),
                               summary_of(folder_->path("show.avi") + " and " + folder_->path("t.csv"))))
      << err;
  // A snapshot alone gives no frame figures: it is one picture.
  const ToolRun snap = run_tool(recorder({"--snapshot", "3000:" + folder_->path("one.png")}));
  EXPECT_EQ(snap.err, "nomwyck2-record: wrote " + folder_->path("one.png") + " (the frame at 3000 ms)\n");
  const ToolRun traced = run_tool(recorder({"--trace", folder_->path("only.csv")}));
  EXPECT_TRUE(std::regex_match(traced.err.substr(0, traced.err.size() - 1), summary_of(folder_->path("only.csv"))))
      << traced.err;
}

TEST_F(Capture, OnATerminalTheProgressLineIsRedrawnThenSummed) {
  int terminal = -1, side = -1;
  ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  RunningTool running(recorder({folder_->path("progress.avi")}), {.error_fd = side});
  ::close(side);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(terminal);
  const ToolRun run = running.wait();
  ASSERT_EQ(run.exit_code, 0);

  // Progress lines, each drawn over the last, then the summary in their place.
  const std::regex progress(
      R"(\r[0-9]+ frames, [0-9]+\.[0-9] s of the show in [0-9.]+ s, [0-9.]+ x real time, about [0-9]+ s left\x1b\[K)");
  EXPECT_TRUE(std::regex_search(shown, progress)) << shown;
  const std::string tail = "\r\x1b[K";
  const auto summary_at = shown.rfind(tail);
  ASSERT_NE(summary_at, std::string::npos) << shown;
  std::string summary = shown.substr(summary_at + tail.size());
  while (!summary.empty() && (summary.back() == '\n' || summary.back() == '\r')) summary.pop_back();
  EXPECT_TRUE(std::regex_match(summary, summary_of(folder_->path("progress.avi")))) << summary;
}

}  // namespace
