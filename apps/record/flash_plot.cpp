// flash_plot.cpp - the recorder's flash plot: the analysis of each
// presented frame, and the scenes' marks, into one flash::Plot.
#include "flash_plot.h"

FlashPlotOutput::FlashPlotOutput(std::string title)
    : plot_(std::move(title)), marks_([this](const virt::FrameInfo& info, const char* name) {
        plot_.scene(info.start, core::kTicksPerSecond, name);
      }) {}

void FlashPlotOutput::frame(const virt::FrameInfo& info, const vga::Screen& screen) {
  plot_.add(info.start, core::kTicksPerSecond, analyser_.add(info.start, screen));
}
