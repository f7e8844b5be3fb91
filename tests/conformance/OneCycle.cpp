// One cycle of a GIF through the control on the manual clock.
#include "tests/conformance/OneCycle.h"

#include "control/Kestrix.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"

namespace velmora::test {
namespace {

class VisitingHost : public HostLink {
 public:
  explicit VisitingHost(const PresentVisitor& visit) : visit_(visit) {}
  void Present(const Bitmap& display) override {
    shown_at_ms.push_back(EventLoop::ForThisThread().NowMs() - load_ms);
    if (visit_) visit_(shown_at_ms.size() - 1, frame_count, display);
  }
  std::int64_t load_ms = 0;
  std::int32_t frame_count = -1;  // unknown until LoadFile returns
  std::vector<std::int64_t> shown_at_ms;

 private:
  const PresentVisitor& visit_;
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
      run.load_error = error.text().empty() ? "error " + std::to_string(error.number()) : error.text();
    }
    run.frame_count = control.FrameCount();
    host.frame_count = run.frame_count;
    run.display_width = static_cast<int>(control.ScaleWidth());
    run.display_height = static_cast<int>(control.ScaleHeight());
    const auto wanted = static_cast<std::size_t>(run.frame_count) + (run.frame_count > 1 ? 1 : 0);
    // Bounded: a control that stops presenting must not hang the suite.
    for (std::size_t ticks = 0; host.shown_at_ms.size() < wanted && ticks < wanted + 16; ++ticks) {
      if (!loop.AdvanceToNextTick()) break;
    }
    run.wrapped = run.frame_count > 1 && host.shown_at_ms.size() > static_cast<std::size_t>(run.frame_count);
    run.timer_running_at_end = control.TimerStatus();
    control.StopAnimate(false, false);
  }
  run.shown_at_ms = std::move(host.shown_at_ms);
  return run;
}

}  // namespace velmora::test
