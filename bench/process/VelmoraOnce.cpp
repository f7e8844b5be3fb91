// proc_velmora: what a user's program does once, as a whole process: loads
// one GIF into a Kestrix control on a host that copies each changed area
// into its own image (as a window's backing store would), then shows one
// cycle, frame by frame. Built against the installed library.
//
//   proc_velmora FILE
//
// Prints one JSON object: frames, presents, checksum (a few pixels of the
// host's copy after every frame, so no step can be skipped), error.
#include <cstdint>
#include <cstdio>

#include "control/Kestrix"
#include "platform/DisplayCopy.h"

namespace {

class CopyingHost : public velmora::HostLink {
 public:
  void PresentChanged(const velmora::Bitmap& display, const velmora::pixels::Area& changed) override {
    copy.Update(display, changed);
    ++presents;
  }
  velmora::DisplayCopy copy;
  std::uint64_t presents = 0;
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
      const auto pixels = host.copy.pixels();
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
