// main.cpp - nomwyck2-flash: the flash analysis of any video FFmpeg decodes,
// one summary line per video, a CSV report on request (flash_program.h).
#include "flash_program.h"

int main(int argc, char** argv) { return run_flash_program(argc, argv); }
