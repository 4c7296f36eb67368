// pse_patterns.h - the public photosensitivity test patterns in
// tests/data/pse-test-media/: whole-screen colour sequences at 30 frames a
// second (a CSV row frame,r,g,b,a of 8-bit sRGB per frame), each run through
// the flash analysis at its own rate. A file's first letter is the
// benchmark's verdict: 'f' fails, any other letter passes.
//
//   for (const PsePattern& p : pse_patterns(NOMWYCK2_TEST_DATA)) {
//     const PatternVerdict v = analyse_pattern(p.path);  ... p.benchmark_hazard ...
//   }
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flash/analyser.h"

struct PsePattern {
  std::string name;  // "luminance/f001_srgba.csv"
  std::filesystem::path path;
  bool benchmark_hazard;
};

struct PatternVerdict {
  std::int64_t frames = 0;
  bool general = false, red = false;
  bool hazard() const { return general || red; }
};

inline std::vector<PsePattern> pse_patterns(const std::filesystem::path& test_data) {
  std::vector<PsePattern> patterns;
  for (const char* family : {"luminance", "red"}) {
    for (const auto& entry : std::filesystem::directory_iterator(test_data / "pse-test-media" / family)) {
      const std::string file = entry.path().filename().string();
      patterns.push_back({std::string(family) + "/" + file, entry.path(), file[0] == 'f'});
    }
  }
  std::sort(patterns.begin(), patterns.end(), [](const PsePattern& a, const PsePattern& b) { return a.name < b.name; });
  return patterns;
}

inline PatternVerdict analyse_pattern(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the header
  flash::Analyser analyser(30);
  PatternVerdict verdict;
  while (std::getline(in, line)) {
    int number = 0, r = 0, g = 0, b = 0, a = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d,%d", &number, &r, &g, &b, &a) != 5) continue;
    const flash::Area whole{0, 1.0,
                            flash::sample_of_srgb8(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                   static_cast<std::uint8_t>(b))};
    const flash::Verdict v = analyser.add(verdict.frames++, {&whole, 1});
    verdict.general |= v.general_hazard;
    verdict.red |= v.red_hazard;
  }
  return verdict;
}
