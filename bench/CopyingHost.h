// A host that does what a real one does on every Refresh of the display: it
// copies the finished image into its own storage (as the kestrix program
// does). Without it a display whose pixels are computed on read would make a
// frame step look free, since nothing would ever read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/HostLink.h"

namespace velmora::bench {

class CopyingHost : public HostLink {
 public:
  void Present(const Bitmap& display) override {
    const auto width = static_cast<std::size_t>(display.width());
    pixels_.resize(width * static_cast<std::size_t>(display.height()));
    for (int y = 0; y < display.height(); ++y) {
      Color* out = pixels_.data() + static_cast<std::size_t>(y) * width;
      // Computed rows land in `out` itself; stored rows come back as a pointer.
      const Color* in = display.ReadColorRow(y, 0, display.width(), out);
      if (in != out) std::copy_n(in, width, out);
    }
    ++presents_;
  }

  std::uint64_t presents() const noexcept { return presents_; }
  const std::vector<Color>& pixels() const noexcept { return pixels_; }
  std::size_t storage_bytes() const noexcept { return pixels_.capacity() * sizeof(Color); }

 private:
  std::vector<Color> pixels_;
  std::uint64_t presents_ = 0;
};

}  // namespace velmora::bench
