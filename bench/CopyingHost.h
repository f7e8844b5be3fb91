// A host that does what a real one does on every Refresh of the display: it
// copies the finished image into its own storage (as the kestrix program
// does). Without it a display whose pixels are computed on read would make a
// frame step look free, since nothing would ever read them.
#pragma once

#include <cstdint>

#include "platform/DisplayCopy.h"
#include "platform/HostLink.h"

namespace velmora::bench {

class CopyingHost : public HostLink {
 public:
  // Copies what changed since the previous present (the control tells; a
  // host that keeps a whole copy of the display needs no more).
  void PresentChanged(const Bitmap& display, const pixels::Area& changed) override {
    copy_.Update(display, changed);
    ++presents_;
  }

  std::uint64_t presents() const noexcept { return presents_; }
  std::size_t storage_bytes() const noexcept { return copy_.storage_bytes(); }

 private:
  DisplayCopy copy_;
  std::uint64_t presents_ = 0;
};

}  // namespace velmora::bench
