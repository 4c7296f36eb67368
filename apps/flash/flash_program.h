// flash_program.h - nomwyck2-flash as a whole: the command line, each video
// analysed in turn, its summary line, the report committed whole or not at
// all, and the exit code.
//
//   int main(int argc, char** argv) { return run_flash_program(argc, argv); }
#pragma once

// Exit codes: every video was read to its end and passes; a frame is
// hazardous (by the chosen standards, WCAG 2.2 SC 2.3.1 unless told
// otherwise); a bad command line (nothing is written); a video that cannot
// be read to its end or a report that cannot be written (before a hazard:
// the verdict of a video not wholly read is unknown).
inline constexpr int kExitPass = 0;
inline constexpr int kExitHazard = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreadable = 3;

int run_flash_program(int argc, char** argv);
