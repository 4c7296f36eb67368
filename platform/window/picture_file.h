// picture_file.h - the picture on screen saved as a PNG file: 320x200,
// palette colours at 8 bits (a 6-bit level v as round(v * 255 / 63)), and a
// pHYs chunk that gives the pixels their shape on a 4:3 screen, 5 wide by
// 6 tall.
//
//   window::SavedPicture saved = window::save_picture(screen, ".", "demo");   // demo-001.png
//   if (saved.error.empty()) report(saved.path); else report(saved.error);
#pragma once

#include <string>

#include "vga/adapter.h"

namespace window {

struct SavedPicture {
  std::string path;   // the file written
  std::string error;  // empty when it was written; otherwise what went wrong
};

// Saves under the first free name PREFIX-NNN.png in `folder`. The file
// appears under that name only once it is complete.
SavedPicture save_picture(const vga::Screen& screen, const std::string& folder, const std::string& prefix);

}  // namespace window
