// proc_velmora: what a user's program does once, as a whole process: loads
// one GIF into a Kestrix control on a host that paints each changed area
// (the host paints from the control's display, lent to it as plain rows),
// then shows one cycle, frame by frame. Built against the installed library.
//
//   proc_velmora FILE
//
// Prints one JSON object: frames, presents, checksum (a few pixels of the
// host's view after every frame, so no step can be skipped), error.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "control/Kestrix"

namespace {

// Paints what changed on every present, as a window's expose handler does
// from the control's view of the display: every pixel of the changed area is
// read (summed; a real host would hand the rows to its window system).
class PaintingHost : public velmora::HostLink {
 public:
  void PresentChanged(const velmora::DisplayView& display, const velmora::DisplayArea& changed) override {
    ++presents;
    last = display;
    const int left = std::max(changed.left, 0);
    const int top = std::max(changed.top, 0);
    const int right = std::min(changed.right, display.width);
    const int bottom = std::min(changed.bottom, display.height);
    for (int y = top; y < bottom; ++y) {
      const velmora::Color* row = display.row(y);
      std::uint32_t sum = 0;
      for (int x = left; x < right; ++x) sum += row[x];
      painted += sum;
    }
  }
  velmora::DisplayView last;
  std::uint64_t painted = 0;
  std::uint64_t presents = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proc_velmora FILE\n");
    return 2;
  }
  PaintingHost host;
  velmora::Kestrix control(&host);
  std::int32_t frames = 0;
  std::uint64_t checksum = 0;
  try {
    control.LoadFile(argv[1], true);  // frame 1 shown, timer stopped
    frames = control.FrameCount();
    for (std::int32_t i = 0; i < frames; ++i) {
      control.NextFrame();
      const velmora::DisplayView& shown = host.last;
      if (shown.width > 0 && shown.height > 0) {
        const int x = static_cast<int>((static_cast<unsigned>(i) * 7919u) % static_cast<unsigned>(shown.width));
        checksum += shown.at(x, shown.height - 1);
      }
    }
  } catch (const velmora::Error& error) {
    std::printf("{\"frames\": %d, \"error\": \"error %d\"}\n", frames, error.number());
    return 1;
  }
  std::printf("{\"frames\": %d, \"presents\": %llu, \"checksum\": %llu, \"painted\": %llu, \"error\": \"\"}\n",
              frames, static_cast<unsigned long long>(host.presents), static_cast<unsigned long long>(checksum),
              static_cast<unsigned long long>(host.painted));
  return 0;
}
