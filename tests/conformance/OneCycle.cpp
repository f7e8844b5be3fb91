// One cycle of a GIF through the control on the manual clock.
#include "tests/conformance/OneCycle.h"

#include <algorithm>

#include "control/Kestrix.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"

namespace velmora::test {
namespace {

// Plays a GIF through a fresh Kestrix control and records when each presentation was made.
// PlayOneCycle puts the thread's loop on the manual clock, loads the file and steps from tick to
// tick, while VisitingHost copies each display and passes it to the visitor. Images presented
// inside LoadFile are held back until Loaded supplies the frame count, so Loaded has to run before
// the first tick.
RgbImage Snapshot(const DisplayView& display) {
  RgbImage image{display.width, display.height, {}};
  image.pixels.resize(static_cast<std::size_t>(display.width) * display.height);
  for (int y = 0; y < display.height; ++y) {
    std::copy_n(display.row(y), display.width, image.pixels.data() + static_cast<std::size_t>(y) * display.width);
  }
  return image;
}

class VisitingHost : public HostLink {
 public:
  explicit VisitingHost(const PresentVisitor& visit) : visit_(visit) {}

  void Present(const DisplayView& display) override {
    shown_at_ms.push_back(EventLoop::ForThisThread().NowMs() - load_ms);
    if (frame_count_ < 0) {
      during_load_.push_back(Snapshot(display));
    } else if (visit_) {
      visit_(shown_at_ms.size() - 1, frame_count_, Snapshot(display));
    }
  }

  // LoadFile has returned: hands over what it presented.
  void Loaded(std::int32_t frame_count) {
    frame_count_ = frame_count;
    for (std::size_t i = 0; i < during_load_.size(); ++i) {
      if (visit_) visit_(i, frame_count_, during_load_[i]);
    }
    during_load_.clear();
  }

  std::int64_t load_ms = 0;
  std::vector<std::int64_t> shown_at_ms;

 private:
  // Held by reference, so the visitor must outlive the host.
  const PresentVisitor& visit_;
  std::int32_t frame_count_ = -1;  // unknown until LoadFile returns
  std::vector<RgbImage> during_load_;
};

}  // namespace

CycleRun PlayOneCycle(const std::filesystem::path& gif, const PresentVisitor& visit) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseManualClock();
  VisitingHost host(visit);
  CycleRun run;
  {
    Kestrix control(&host);
    host.load_ms = loop.NowMs();
    try {
      control.LoadFile(gif.string(), false);
    } catch (const Error& error) {
      // An error without text still has to leave load_error non-empty, because empty means that
      // nothing was raised.
      run.load_error = error.text().empty() ? "error " + std::to_string(error.number()) : error.text();
    }
    run.frame_count = control.FrameCount();
    host.Loaded(run.frame_count);
    // Three frames want 4 presentations (the cycle and the wrap), one frame wants 1, and a load
    // without frames wants 0 and never enters the loop.
    const auto wanted = static_cast<std::size_t>(run.frame_count) + (run.frame_count > 1 ? 1 : 0);
    // Bounded: a control that stops presenting must not hang the suite.
    for (std::size_t ticks = 0; host.shown_at_ms.size() < wanted && ticks < wanted + 16; ++ticks) {
      if (!loop.AdvanceToNextTick()) break;
    }
    run.wrapped = run.frame_count > 1 && host.shown_at_ms.size() > static_cast<std::size_t>(run.frame_count);
    run.timer_running_at_end = control.TimerStatus();
    // The loop belongs to the thread and outlives this control, so playback is stopped before the
    // control goes.
    control.StopAnimate(false, false);
  }
  run.shown_at_ms = std::move(host.shown_at_ms);
  return run;
}

}  // namespace velmora::test
