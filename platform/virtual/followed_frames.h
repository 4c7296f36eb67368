// followed_frames.h - the virtual display's presenter: it takes each frame
// the display shows through a frame follower, as the window's, the
// terminal's and the page's presenters take theirs, and hands it on: the
// screen as presented (through the filter, when there is one) to one sink,
// and the same frame as the adapter had it to another. A frame the display
// shows again (a pause holds the program) is handed on again; frames before
// the program's first screen are not handed on.
//
//   virt::VirtualMachine machine({.script = script});
//   virt::FollowedFrames frames(machine.timeline(), &video, &reduced, &trace);
//   machine.set_display(&frames);
#pragma once

#include <cstdint>

#include "core/frame_filter.h"
#include "core/frame_follower.h"
#include "core/frame_timeline.h"
#include "virtual_machine.h"

namespace virt {

class FollowedFrames final : public Display {
 public:
  explicit FollowedFrames(const core::FrameTimeline& timeline, FrameSink* presented,
                          core::FrameFilter* filter = nullptr, FrameSink* adapter = nullptr)
      : frames_(timeline, filter), presented_(presented), adapter_(adapter) {}

  void frame(const FrameInfo& info, std::int64_t shows) override {
    if (!frames_.take(shows) && frames_.frame() < 0) return;
    if (presented_ != nullptr) presented_->frame(info, frames_.screen());
    if (adapter_ != nullptr) adapter_->frame(info, frames_.truth());
  }

 private:
  core::FrameFollower frames_;
  FrameSink* presented_;
  FrameSink* adapter_;
};

}  // namespace virt
