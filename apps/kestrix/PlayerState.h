// What the window and the terminal player share: the control, the thread's
// event loop and the image the control presented last.
#pragma once

#include <cstdint>

#include "FrameImage.h"
#include "ProgramHost.h"
#include "control/Kestrix.h"
#include "platform/EventLoop.h"

namespace kestrix {

class PlayerState {
 public:
  // Takes over the host's present sink for as long as it lives.
  PlayerState(velmora::Kestrix& control, ProgramHost& host, velmora::EventLoop& loop);
  ~PlayerState();
  PlayerState(const PlayerState&) = delete;
  PlayerState& operator=(const PlayerState&) = delete;

  velmora::Kestrix& control() noexcept { return control_; }
  velmora::EventLoop& loop() noexcept { return loop_; }

  const FrameImage& latest() const noexcept { return latest_; }
  // True once after each new image.
  bool TakeFresh() noexcept {
    const bool was = fresh_;
    fresh_ = false;
    return was;
  }
  std::uint64_t images_shown() const noexcept { return images_shown_; }

 private:
  velmora::Kestrix& control_;
  ProgramHost& host_;
  velmora::EventLoop& loop_;
  FrameImage latest_;
  bool fresh_ = false;
  std::uint64_t images_shown_ = 0;
};

}  // namespace kestrix
