// The shortest correct embedding of the Kestrix control in a C++ program: a
// host link that receives the display on every refresh, a control sited on
// it, a file loaded, and the thread's event loop run so the frames advance.
#include <chrono>
#include <cstdio>

#include "control/Kestrix"
#include "platform/EventLoop.h"

namespace {

// A real host would copy the display into its window here.
class Host : public velmora::HostLink {
 public:
  void Present(const velmora::DisplayView& display) override {
    ++images_shown;
    if (display.width > 0 && display.height > 0) top_left = display.at(0, 0);
  }
  int images_shown = 0;
  velmora::Color top_left = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: minimal_host FILE.gif\n");
    return 2;
  }
  Host host;
  velmora::Kestrix control(&host);
  try {
    control.LoadFile(argv[1], false);
  } catch (const velmora::Error& error) {
    std::fprintf(stderr, "%s: error %d: %s\n", argv[1], error.number(), error.text().c_str());
    return 1;
  }
  if (control.FrameCount() == 0) {
    std::fprintf(stderr, "%s: no frames\n", argv[1]);
    return 1;
  }
  // Frame steps run only while the host lets its thread's loop run.
  velmora::EventLoop::ForThisThread().RunFor(std::chrono::milliseconds(300));
  std::printf("%s: %d x %d pixels, %d frames, %d images shown, top-left colour %06X\n", argv[1],
              control.LogicalWidth(), control.LogicalHeight(), control.FrameCount(), host.images_shown,
              host.top_left);
  return 0;
}
