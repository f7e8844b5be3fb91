// Timers.
#include "platform/os/Timer.h"

#include "platform/Error.h"

namespace velmora {

Timer::Timer(std::function<void()> on_tick, EventLoop& loop)
    : loop_(loop), mailbox_(loop.mailbox()), on_tick_(std::make_unique<const std::function<void()>>(std::move(on_tick))) {}

Timer::~Timer() {
  if (mailbox_->alive()) loop_.Forget(this);
}

void Timer::Arm() {
  if (!mailbox_->alive()) return;
  // Inside a tick the loop's time is when the tick was due (read here, not
  // through the exported Now(), which a frame step would call each time).
  const EventLoop::Duration now = loop_.tick_due_ ? *loop_.tick_due_ : loop_.Now();
  loop_.Register(this, now + std::chrono::milliseconds(interval_ms_));
}

void Timer::Enabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  if (enabled_) {
    Arm();
  } else if (mailbox_->alive()) {
    loop_.Unregister(this);
  }
}

void Timer::Interval(std::int32_t milliseconds) {
  if (milliseconds < 1 || milliseconds > 65535) Raise(ErrorCode::InvalidPropertyValue);
  interval_ms_ = milliseconds;
  if (enabled_) Arm();
}

}  // namespace velmora
