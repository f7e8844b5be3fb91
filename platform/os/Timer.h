// A timer whose ticks the thread's event loop delivers. The next tick comes
// Interval ms after the interval was set (or the timer enabled). A timer that
// outlives its loop (its thread ended) is stopped for good and never touches
// the loop again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"

namespace velmora {

class Timer {
 public:
  explicit Timer(std::function<void()> on_tick, EventLoop& loop = EventLoop::ForThisThread());
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const noexcept { return enabled_; }
  void Enabled(bool value);
  std::int32_t Interval() const noexcept { return interval_ms_; }
  // 1 .. 65535 ms; anything else is refused with InvalidPropertyValue.
  void Interval(std::int32_t milliseconds);

 private:
  friend class EventLoop;
  void Arm();

  EventLoop& loop_;
  std::shared_ptr<LoopMailbox> mailbox_;  // tells whether loop_ is still there
  // On the heap, so that a tick that destroys its timer keeps its handler
  // (the loop takes it over until the tick ends).
  std::unique_ptr<const std::function<void()>> on_tick_;
  bool enabled_ = false;
  bool armed_ = false;  // in its loop's queues of armed timers, at links_[link_]
  std::int32_t interval_ms_ = 10;
  EventLoop::Duration due_{0};
  std::uint32_t link_ = EventLoop::kNoLink;
};

}  // namespace velmora
