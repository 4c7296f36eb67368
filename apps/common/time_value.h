// time_value.h - a time as the programs' options take it, in the forms
// FFmpeg's tools take: a number in the option's own unit ("1500" for an
// option counted in milliseconds, "3" for one counted in seconds), a number
// with its unit ("1500ms", "1.5s"), or a clock ("0:01.5" minutes and
// seconds, "1:02:03.5" hours, minutes and seconds).
//
//   std::optional<std::int64_t> ns = parse_time_value("1.5s", TimeUnit::milliseconds);  // 1'500'000'000
//   auto [time, rest] = split_timed_value("0:01.5:shot.png", TimeUnit::milliseconds);   // "0:01.5", "shot.png"
//
// Nanoseconds keep every form exact; no time is negative, and a clock's
// minutes and seconds fields are two digits below 60, so "1000:12:30" is
// a time of 1000 and then "12:30".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

enum class TimeUnit { milliseconds, seconds };

namespace time_value_detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits, then a '.' and at least one digit if there is a point; the value
// in nanoseconds of `unit_ns` each. Nothing for any other text or beyond a
// sane size (a dozen whole digits is far past any time a program takes).
inline std::optional<std::int64_t> decimal(std::string_view text, std::int64_t unit_ns) {
  std::size_t pos = 0;
  std::int64_t whole = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    if (pos >= 12) return std::nullopt;
    whole = whole * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == 0) return std::nullopt;
  // Room for the whole part and a fraction below one more unit.
  if (whole >= INT64_MAX / unit_ns) return std::nullopt;
  std::int64_t ns = whole * unit_ns;
  if (pos == text.size()) return ns;
  if (text[pos] != '.' || pos + 1 == text.size()) return std::nullopt;
  // The fraction's digits, each a tenth of the last; below a nanosecond
  // they no longer count (no program's clock is that fine).
  std::int64_t place = unit_ns;
  for (++pos; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
    place /= 10;
    ns += (text[pos] - '0') * place;
  }
  return ns;
}

// A clock field after the first: exactly two digits below 60.
inline std::optional<std::int64_t> sixty(std::string_view field) {
  if (field.size() != 2 || !is_digit(field[0]) || !is_digit(field[1]) || field[0] >= '6') return std::nullopt;
  return (field[0] - '0') * 10 + (field[1] - '0');
}

}  // namespace time_value_detail

// The time `text` gives, in nanoseconds; nothing when it is not a time.
// A plain number counts in `bare`.
inline std::optional<std::int64_t> parse_time_value(std::string_view text, TimeUnit bare) {
  using namespace time_value_detail;
  constexpr std::int64_t kMs = 1'000'000;
  constexpr std::int64_t kS = 1'000'000'000;
  if (text.empty()) return std::nullopt;
  const auto first_colon = text.find(':');
  if (first_colon == std::string_view::npos) {
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") return decimal(text.substr(0, text.size() - 2), kMs);
    if (text.size() > 1 && text.back() == 's') return decimal(text.substr(0, text.size() - 1), kS);
    return decimal(text, bare == TimeUnit::milliseconds ? kMs : kS);
  }
  // [H:]MM:SS[.fraction]: the first field one or two digits, the seconds
  // field the only one with a fraction.
  const std::string_view lead = text.substr(0, first_colon);
  if (lead.empty() || lead.size() > 2 || !is_digit(lead[0]) || !is_digit(lead.back())) return std::nullopt;
  std::string_view rest = text.substr(first_colon + 1);
  std::int64_t minutes = lead.size() == 1 ? lead[0] - '0' : (lead[0] - '0') * 10 + (lead[1] - '0');
  const auto second_colon = rest.find(':');
  if (second_colon != std::string_view::npos) {
    const auto mm = sixty(rest.substr(0, second_colon));
    if (!mm) return std::nullopt;
    minutes = minutes * 60 + *mm;
    rest = rest.substr(second_colon + 1);
  }
  const auto point = rest.find('.');
  const auto ss = sixty(rest.substr(0, point));
  if (!ss) return std::nullopt;
  std::int64_t ns = (minutes * 60 + *ss) * kS;
  if (point == std::string_view::npos) return ns;
  // "SS.fff": the seconds field again, now with its fraction.
  const auto seconds = decimal(rest, kS);
  if (!seconds) return std::nullopt;
  return ns - *ss * kS + *seconds;
}

// Splits "TIME:REST" where REST may hold colons of its own: the longest
// start, up to one of the first three colons, that is a time (so a clock
// keeps its colons and "1500:a:b" is 1500 then "a:b"). Nothing when no
// start is a time.
struct TimedValue {
  std::int64_t ns = 0;
  std::string_view rest;
};
inline std::optional<TimedValue> split_timed_value(std::string_view item, TimeUnit bare) {
  std::size_t colons[3];
  int found = 0;
  for (std::size_t pos = item.find(':'); pos != std::string_view::npos && found < 3; pos = item.find(':', pos + 1)) {
    colons[found++] = pos;
  }
  for (int k = found - 1; k >= 0; --k) {
    if (auto ns = parse_time_value(item.substr(0, colons[k]), bare)) return TimedValue{*ns, item.substr(colons[k] + 1)};
  }
  return std::nullopt;
}
