// Test helper: plays a GIF in this process with the control's public C++ API
// on the manual clock and keeps every image the control presents, with the
// frame on show and the clock time. What the program shows or writes must
// be exactly this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/Kestrix.h"
#include "platform/EventLoop.h"
#include "tests/apps/PngRead.h"

namespace velmora::test {

struct PresentedImage {
  RgbImage image;
  std::int32_t frame = 0;
  std::int64_t shown_ms = 0;  // manual-clock time since the load
};

inline RgbImage CopyDisplay(const DisplayView& display) {
  RgbImage image;
  image.width = display.width;
  image.height = display.height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(display.row(y), image.width, image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
  }
  return image;
}

// The first `count` images a control shows after LoadFile(path, False),
// fewer when its timer stops first.
inline std::vector<PresentedImage> PlayInProcess(const std::string& path, std::size_t count,
                                                 std::optional<Color> background = std::nullopt) {
  struct Recorder : HostLink {
    EventLoop* loop = nullptr;
    Kestrix* control = nullptr;
    std::int64_t load_ms = 0;
    std::vector<PresentedImage> shown;
    void Present(const DisplayView& display) override {
      shown.push_back({CopyDisplay(display), control->CurrentFrameNumber(), loop->NowMs() - load_ms});
    }
  };
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseManualClock();
  Recorder recorder;
  Kestrix control(&recorder);
  recorder.loop = &loop;
  recorder.control = &control;
  if (background) control.BackColor(*background);
  recorder.shown.clear();  // the new colour shows at once; only the animation counts
  recorder.load_ms = loop.NowMs();
  control.LoadFile(path, false);
  while (recorder.shown.size() < count && loop.AdvanceToNextTick()) {
  }
  control.StopAnimate(false, false);
  if (recorder.shown.size() > count) recorder.shown.resize(count);
  return recorder.shown;
}

}  // namespace velmora::test
