// command_line.h - what the programs' command lines share: GNU long options
// given as "--name=value" as well as "--name value", and shortened to any
// prefix that names one of them alone; and printing --help and --version
// so that a failed write is reported instead of lost.
//
//   constexpr std::string_view kLongOptions[] = {"--help", "--tail", "--trace", ...};
//   const LongOption option = split_long_option(argv[k]);  // "--tail=2" -> "--tail", "2"
//   if (option.name == "--version") return print_or_fail("nomwyck2-record", version_line, stdout_closed);
//   walk_arguments(argc, argv, kLongOptions, [&](std::string_view file) { ... },
//                  [&](std::string_view given, const LongOption& option, auto&& next) { ... });
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct LongOption {
  std::string_view name;                  // the option as given, up to any '='
  std::optional<std::string_view> value;  // what follows the '=', if there is one
};

// "--name=value" gives name and value; anything else, the whole argument as
// the name. Short options and "--" are never split.
inline LongOption split_long_option(std::string_view arg) {
  if (arg.size() > 2 && arg.substr(0, 2) == "--") {
    const auto equals = arg.find('=');
    if (equals != std::string_view::npos) return {arg.substr(0, equals), arg.substr(equals + 1)};
  }
  return {arg, std::nullopt};
}

// The long option that `name` (up to any '=') stands for among `known`:
// itself when it is one, else the one option it begins, as getopt_long
// takes them. A name that begins none comes back as given, for the caller
// to refuse as unknown; one that begins several is refused here, naming
// them all.
inline std::optional<std::string> expand_long_option(std::string_view name,
                                                     std::span<const std::string_view> known,
                                                     std::string_view& expanded) {
  expanded = name;
  if (name.size() <= 2 || name.substr(0, 2) != "--") return std::nullopt;
  std::string candidates;
  int matches = 0;
  for (const std::string_view option : known) {
    if (option == name) {
      expanded = option;
      return std::nullopt;
    }
    if (option.substr(0, name.size()) == name) {
      if (matches++ == 0) expanded = option;
      candidates += " '" + std::string(option) + "'";
    }
  }
  if (matches <= 1) return std::nullopt;
  expanded = name;
  // The name is a prefix of options we know, so it holds only what they hold.
  return "option '" + std::string(name) + "' is ambiguous; possibilities:" + candidates;
}

// Walks argv[1..]: every operand (an argument that is no option, a lone "-"
// among them, and every argument after "--") goes to `operand`; every option
// to `option(given, split_long_option(given), next)`, the name expanded by
// expand_long_option over `long_options`, where next() takes the argument
// after it as its value (nothing at the end). The first error ends the walk
// and is returned.
template <class Operand, class Option>
std::optional<std::string> walk_arguments(int argc, const char* const* argv,
                                          std::span<const std::string_view> long_options, Operand&& operand,
                                          Option&& option) {
  bool options_ended = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view given = argv[k];
    if (options_ended || given.size() <= 1 || given[0] != '-') {
      operand(given);
      continue;
    }
    if (given == "--") {
      options_ended = true;
      continue;
    }
    const auto next = [&]() -> std::optional<std::string_view> {
      if (k + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++k]);
    };
    LongOption split = split_long_option(given);
    if (std::optional<std::string> error = expand_long_option(split.name, long_options, split.name)) return error;
    if (std::optional<std::string> error = option(given, split, next)) return error;
  }
  return std::nullopt;
}

// Writes `text` to standard output; 0 once it is all written, else says why
// on standard error and returns 1 (the help sent to a full disk is a fault,
// and so is the help sent to a standard output that was closed and is held
// by /dev/null: it would go nowhere).
inline int print_or_fail(const char* program, std::string_view text, bool standard_output_closed) {
  if (standard_output_closed) {
    std::fprintf(stderr, "%s: cannot write to standard output: it is closed\n", program);
    return 1;
  }
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}
