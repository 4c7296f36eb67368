// duration_text.h - a length of time for people, in the programs' progress
// and summary lines: "42 s", "12 min 5 s", "3 h 20 min".
//
//   "about " + duration_text(seconds_left) + " left"
#pragma once

#include <cstdio>
#include <string>

inline std::string duration_text(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[48];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%lld s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min", whole / 3600, whole / 60 % 60);
  }
  return text;
}
