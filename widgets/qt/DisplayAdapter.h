// The one place where the Qt widget meets the library's host interface: the
// link the control presents through (its display copied into a QImage) and
// the thread's event loop. Everything else in the widget uses Kestrix's
// members only.
#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <memory>

#include "control/Kestrix.h"

namespace velmora::qt {

// The control's host: keeps the display view it was last shown and reports
// what changed in it.
class DisplayLink : public HostLink {
 public:
  std::function<void(const QRect& changed)> presented;
  std::function<void()> extent_changed;
  std::function<void(int button, int shift, float x, float y)> mouse_up;

  // The display as it stands, without copying: the control's own pixels,
  // valid until it next presents (the widget paints it before then).
  QImage image() const;

  void PresentChanged(const DisplayView& display, const DisplayArea& changed) override;
  void ExtentChanged(double width_twips, double height_twips) override;
  void MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) override;

 private:
  DisplayView view_;
};

// Runs the thread's due ticks whenever its tick descriptor is readable, for
// as long as any widget holds it; one watch a thread, shared.
class LoopWatch;
std::shared_ptr<LoopWatch> WatchThisThreadsLoop();

}  // namespace velmora::qt
