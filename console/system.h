// system.h - the run time: a program's start-up and its end.
//
//   RunProgram(main_block);   // start-up, the console's start-up, main_block, Halt(0)
//   Halt(255);                // closes Input and Output, gives back the break
//                             // vector and ends the process with the code
#pragma once

#include <cstdint>

[[noreturn]] void RunProgram(void (*main_block)());
[[noreturn]] void Halt(std::uint8_t code);
