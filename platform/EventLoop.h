// The per-thread event loop that delivers timer ticks between calls, never
// inside a running routine. It runs on a real monotonic clock for hosts, or on
// a manual clock that tests and the render mode advance by hand, firing due
// ticks in order, deterministically.
//
// A timer re-armed from inside its own tick counts the new interval from the
// moment that tick was due, so lateness and the tick's own work do not add up.
//
// A host with a loop of its own (Qt, GLib, SDL) does not poll: it watches
// TickDescriptor() for input and calls RunDue() when it is readable, or
// sleeps for TimeUntilNextTick() and is told by OnNextTickChanged() when that
// time moves. While no timer is armed nothing wakes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Export.h"

namespace velmora {

class Timer;
class TickFd;

class VELMORA_API EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  enum class ClockKind { Real, Manual };

  static EventLoop& ForThisThread();

  ClockKind clock_kind() const noexcept { return kind_; }
  // Switching clocks keeps each armed timer's remaining time.
  void UseManualClock();
  void UseRealClock();

  // Time since the loop started on its clock (inside a tick: when it was due).
  Duration Now() const;
  std::int64_t NowMs() const;

  // Manual clock: moves time on by `ms`, firing every due tick in order.
  void Advance(std::int64_t ms);
  // Manual clock: moves on to the next due tick and fires it; false when no
  // timer is armed.
  bool AdvanceToNextTick();

  // Real clock: fires the ticks due now; returns how many fired.
  int RunDue();
  // Time until the next armed timer is due (zero when overdue); empty when no
  // timer is armed: a host may then sleep until its own next event.
  std::optional<Duration> TimeUntilNextTick() const;
  // Real clock: runs ticks for `span` (sleeping in between), for hosts
  // without a loop of their own.
  void RunFor(Duration span);

  // A descriptor that is readable while a tick is due on the real clock
  // (never on the manual clock). It belongs to the loop: watch it, do not
  // read or close it; RunDue() takes the readability back. Made on first
  // use; throws Error when the system gives none.
  int TickDescriptor();
  // `changed` runs after every change of the earliest due tick: a timer
  // armed, re-armed, disabled or fired, or the clock switched. It runs
  // outside ticks (after the one that made the change), so it may call
  // TimeUntilNextTick(); what it throws is dropped. Several hosts may watch
  // one loop; each stops with StopWatching(the id it was given).
  using WatchId = std::uint64_t;
  WatchId OnNextTickChanged(std::function<void()> changed);
  void StopWatching(WatchId id) noexcept;

  std::size_t armed_timers() const noexcept;
  std::uint64_t ticks_delivered() const noexcept { return ticks_delivered_; }

 private:
  friend class Timer;
  EventLoop();
  ~EventLoop();
  void Register(Timer* timer);
  void Unregister(Timer* timer);
  // Puts an armed timer that is not in timers_ at its place in due order.
  void Place(Timer* timer);
  Timer* NextDue() const;
  void Fire(Timer* timer);
  Duration RealNow() const;
  // Brings the descriptor and the host's notification up to date with the
  // earliest due tick; deferred while a tick runs.
  void NextTickMayHaveChanged() noexcept;

  ClockKind kind_ = ClockKind::Real;
  Clock::time_point epoch_;
  Duration manual_now_{0};
  Duration manual_offset_{0};
  std::optional<Duration> tick_due_;  // set while a tick runs
  bool in_tick_ = false;
  std::uint64_t ticks_delivered_ = 0;
  std::uint64_t next_sequence_ = 0;
  // The armed timers in the order they fall due, so the next is the first.
  std::vector<Timer*> timers_;
  std::unique_ptr<TickFd> descriptor_;
  struct Watcher {
    WatchId id;
    std::shared_ptr<const std::function<void()>> changed;
  };
  std::vector<Watcher> watchers_;
  WatchId next_watch_id_ = 1;
  std::optional<Duration> reported_next_;  // the earliest due time last seen
  ClockKind reported_kind_ = ClockKind::Real;
};

}  // namespace velmora
