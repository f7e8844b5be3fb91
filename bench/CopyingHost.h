// A host that takes the display on every Refresh, as a real one does: the
// control then makes the display's pixels plain where they changed, for the
// host to paint from. Without such a host a display whose pixels are
// computed on read would make a frame step look free, since nothing would
// ever read them.
#pragma once

#include <cstdint>

#include "platform/DisplayView.h"
#include "platform/HostLink.h"

namespace velmora::bench {

class CopyingHost : public HostLink {
 public:
  void PresentChanged(const DisplayView& display, const DisplayArea& changed) override {
    (void)changed;
    shown_ = display;
    ++presents_;
  }

  std::uint64_t presents() const noexcept { return presents_; }
  const DisplayView& shown() const noexcept { return shown_; }

 private:
  DisplayView shown_;
  std::uint64_t presents_ = 0;
};

}  // namespace velmora::bench
