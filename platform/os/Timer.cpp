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
  loop_.Register(this, loop_.Now() + std::chrono::milliseconds(interval_ms_));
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
