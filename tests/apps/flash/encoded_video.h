// encoded_video.h - lossless test videos for nomwyck2-flash, made by the
// ffmpeg program from raw RGB frames: rawvideo RGB24 in NUT, which keeps
// every colour and any time base exactly (125875/1796 as well as 30), and
// with `pts_ms` each frame's own timestamp (a variable frame rate). Many
// clips are encoded by one ffmpeg run. The tests skip without ffmpeg.
//
//   std::vector<Clip> clips{{dir.path("a.nut"), 64, 48, "30", frames}};
//   ASSERT_EQ(encode(clips, dir), "");
//   ToolRun run = run_tool(flash_program({dir.path("a.nut")}));
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"

struct Clip {
  std::string path;  // the .nut to write
  int width = 16, height = 16;
  std::string rate = "30";  // frames a second, "num/den" or whole
  std::string rgb;           // the frames, rows of R, G, B bytes, one after another
  std::vector<int> pts_ms;   // when given, each frame's timestamp in ms
};

// The program under test, then its arguments.
inline std::vector<std::string> flash_program(std::vector<std::string> args) {
  args.insert(args.begin(), NOMWYCK2_FLASH);
  return args;
}

// Encodes `clips`, at most 100 to an ffmpeg run; returns ffmpeg's complaint,
// or "" when every file is written.
inline std::string encode(const std::vector<Clip>& clips, const ScratchFolder& scratch) {
  constexpr std::size_t kPerRun = 100;
  for (std::size_t first = 0; first < clips.size(); first += kPerRun) {
    const std::size_t end = std::min(clips.size(), first + kPerRun);
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin", "-y"};
    for (std::size_t k = first; k < end; ++k) {
      const Clip& c = clips[k];
      const std::string raw = scratch.path("clip-" + std::to_string(k) + ".rgb");
      std::ofstream(raw, std::ios::binary) << c.rgb;
      args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                               std::to_string(c.width) + "x" + std::to_string(c.height), "-framerate",
                               c.pts_ms.empty() ? c.rate : "1000", "-i", raw});
    }
    for (std::size_t k = first; k < end; ++k) {
      const Clip& c = clips[k];
      args.insert(args.end(), {"-map", std::to_string(k - first) + ":v"});
      if (!c.pts_ms.empty()) {
        // Input frame N at N ms, then moved to its own time.
        std::string expression = std::to_string(c.pts_ms.back());
        for (std::size_t f = c.pts_ms.size() - 1; f-- > 0;) {
          expression = "if(eq(N," + std::to_string(f) + ")," + std::to_string(c.pts_ms[f]) + "," + expression + ")";
        }
        args.insert(args.end(), {"-vf", "setpts='" + expression + "'", "-fps_mode", "passthrough",
                                 "-enc_time_base", "1:1000"});
      }
      args.insert(args.end(), {"-c:v", "rawvideo", "-f", "nut", c.path});
    }
    const ToolRun run = run_tool(args);
    if (run.exit_code != 0) return "ffmpeg: " + run.err;
  }
  return "";
}

// `frames` pictures of one colour each.
inline std::string solid_frames(int width, int height, const std::vector<std::uint32_t>& colours) {
  std::string rgb;
  rgb.reserve(colours.size() * static_cast<std::size_t>(width * height * 3));
  for (std::uint32_t c : colours) {
    for (int p = 0; p < width * height; ++p) {
      rgb += static_cast<char>(c >> 16 & 0xFF);
      rgb += static_cast<char>(c >> 8 & 0xFF);
      rgb += static_cast<char>(c & 0xFF);
    }
  }
  return rgb;
}
