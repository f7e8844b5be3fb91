// proc_velmora: what a user's program does once, as a whole process: loads
// one GIF into a Kestrix control on a host that copies each changed area
// into its own image (as a window's backing store would), then shows one
// cycle, frame by frame. Built against the installed library.
//
//   proc_velmora FILE
//
// Prints one JSON object: frames, presents, checksum (a few pixels of the
// host's copy after every frame, so no step can be skipped), error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "control/Kestrix"

namespace {

// Keeps its own image of the display, as a window's backing store does, and
// copies into it what changed on every present.
class CopyingHost : public velmora::HostLink {
 public:
  void PresentChanged(const velmora::DisplayView& display, const velmora::DisplayArea& changed) override {
    ++presents;
    velmora::DisplayArea area = changed;
    if (width_ != display.width || height_ != display.height) {
      width_ = display.width;
      height_ = display.height;
      window.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
      area = {0, 0, width_, height_};
    }
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, width_);
    area.bottom = std::min(area.bottom, height_);
    if (area.empty()) return;
    for (int y = area.top; y < area.bottom; ++y) {
      std::memcpy(window.data() + static_cast<std::size_t>(y) * width_ + area.left, display.row(y) + area.left,
                  static_cast<std::size_t>(area.width()) * sizeof(velmora::Color));
    }
  }
  std::vector<velmora::Color> window;
  std::uint64_t presents = 0;

 private:
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proc_velmora FILE\n");
    return 2;
  }
  CopyingHost host;
  velmora::Kestrix control(&host);
  std::int32_t frames = 0;
  std::uint64_t checksum = 0;
  try {
    control.LoadFile(argv[1], true);  // frame 1 shown, timer stopped
    frames = control.FrameCount();
    for (std::int32_t i = 0; i < frames; ++i) {
      control.NextFrame();
      const auto& pixels = host.window;
      if (!pixels.empty()) checksum += pixels[(static_cast<std::size_t>(i) * 7919u) % pixels.size()] + pixels.back();
    }
  } catch (const velmora::Error& error) {
    std::printf("{\"frames\": %d, \"error\": \"error %d\"}\n", frames, error.number());
    return 1;
  }
  std::printf("{\"frames\": %d, \"presents\": %llu, \"checksum\": %llu, \"error\": \"\"}\n", frames,
              static_cast<unsigned long long>(host.presents), static_cast<unsigned long long>(checksum));
  return 0;
}
