// nomwyck2.h - the show's entry, for the hosts that run it:
//
//   int exit_code = machine.run(nomwyck2_program);
#pragma once

// Start-up, the whole show, and the end: returns only by ending the program.
void nomwyck2_program();
