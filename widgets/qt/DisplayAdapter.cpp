// The Qt widget's link to the control, and its watch on the event loop.
#include "DisplayAdapter.h"

#include <QSocketNotifier>

#include "SharedPerThread.h"
#include "platform/EventLoop.h"

namespace velmora::qt {

void DisplayLink::PresentChanged(const DisplayView& display, const DisplayArea& changed) {
  view_ = display;
  if (presented) presented(QRect(changed.left, changed.top, changed.width(), changed.height()));
}

QImage DisplayLink::image() const {
  if (!view_.pixels || view_.width <= 0 || view_.height <= 0) return {};
  // 0x00BBGGRR in memory is R, G, B, 0: RGBX8888 as it stands, last byte ignored.
  return QImage(reinterpret_cast<const uchar*>(view_.pixels), view_.width, view_.height,
                static_cast<qsizetype>(view_.stride * sizeof(Color)), QImage::Format_RGBX8888);
}

void DisplayLink::ExtentChanged(double, double) {
  if (extent_changed) extent_changed();
}

void DisplayLink::MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
  if (mouse_up) mouse_up(button, shift, x, y);
}

class LoopWatch {
 public:
  LoopWatch() : notifier_(EventLoop::ForThisThread().TickDescriptor(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [] { EventLoop::ForThisThread().RunDue(); });
  }

 private:
  QSocketNotifier notifier_;
};

std::shared_ptr<LoopWatch> WatchThisThreadsLoop() { return SharedPerThread<LoopWatch>(); }

}  // namespace velmora::qt
