// The per-thread event loop that delivers timer ticks between calls, never
// inside a running routine. It runs on a real monotonic clock for hosts, or on
// a manual clock that tests and the render mode advance by hand, firing due
// ticks in order, deterministically.
//
// A timer re-armed from inside its own tick counts the new interval from the
// moment that tick was due, so lateness and the tick's own work do not add up.
// On the real clock ticks fall due on a millisecond grid through the first
// tick the loop was asked for (later ones come less than a millisecond late,
// never early), so timers of many controls come due together and one
// wake-up serves them.
//
// A host with a loop of its own (Qt, GLib, SDL) does not poll: it watches
// TickDescriptor() for input and calls RunDue() when it is readable, or
// sleeps for TimeUntilNextTick() and is told by OnNextTickChanged() when that
// time moves. While no timer is armed nothing wakes it.
//
// The loop is used by its own thread only. Other threads reach it through its
// mailbox, which outlives it: work posted there runs on the loop's thread the
// next time the loop delivers ticks, and once the thread has ended (its loop
// gone) the mailbox refuses work, so the poster knows to do it without the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Export.h"

namespace velmora {

class Timer;
class TickFd;

class VELMORA_API LoopMailbox {
 public:
  // Runs on the loop's thread; `loop_ending` is true when it runs because
  // that thread is ending (from the loop's destructor), false from a pump.
  using Task = std::function<void(bool loop_ending)>;

  // Any thread. False when the loop has ended: the task is not taken.
  bool Post(Task task);
  // False once the loop's thread has ended; timers of a gone loop then
  // leave it alone.
  bool alive() const noexcept { return alive_.load(std::memory_order_acquire); }

 private:
  friend class EventLoop;
  // Takes what was posted (the loop's thread only).
  std::vector<Task> Take();
  // Refuses further posts and takes what is left.
  std::vector<Task> Close();

  std::mutex mutex_;
  std::atomic<bool> alive_{true};
  std::atomic<bool> has_posts_{false};
  std::vector<Task> posted_;
};

class VELMORA_API EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  enum class ClockKind { Real, Manual };

  static EventLoop& ForThisThread();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The way in for other threads.
  const std::shared_ptr<LoopMailbox>& mailbox() const noexcept { return mailbox_; }
  // Runs what other threads posted (also done by every pump below); nothing
  // inside a tick.
  void RunPosted();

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
  // Time until the next armed timer is due (zero when overdue or when other
  // threads posted work); empty when no timer is armed: a host may then sleep
  // until its own next event.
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
  // The helpers below are the library's own, hidden: its calls to them are
  // then direct and may be inlined (an exported function's may not be).
  // Arms `timer` to fall due at `due` (after every timer already due then).
  [[gnu::visibility("hidden")]] void Register(Timer* timer, Duration due);
  // Register's way when the timer moves: out of line, so that the common
  // way (it stands where it is asked to) saves no registers.
  [[gnu::visibility("hidden"), gnu::noinline]] void Rearm(Timer* timer, Duration due);
  // Real clock: `due` moved up to the loop's next point of its grid.
  [[gnu::visibility("hidden")]] Duration OnTheGrid(Duration due) noexcept;
  [[gnu::visibility("hidden")]] void Unregister(Timer* timer);
  // Timer's destructor: its handler outlives it while its own tick runs.
  [[gnu::visibility("hidden")]] void Forget(Timer* timer) noexcept;

  // The armed timers are kept by the moments they fall due at. A timer armed
  // anew goes after every timer already armed for its moment, so each
  // moment's timers are a queue in the order they were armed, and a tick
  // that re-arms its timer appends it to one queue: nothing moves. A queue
  // is a chain of places in links_, a small block of the loop's own (so the
  // loop reads no other timer's memory to keep its order).
  static constexpr std::uint32_t kNoLink = UINT32_MAX;
  struct Link {
    Timer* timer;
    std::uint32_t next;      // in its moment's queue, or in the free places
    std::uint32_t previous;
  };
  struct Moment {
    Duration due;
    std::uint32_t first;  // its queue's ends in links_
    std::uint32_t last;
  };
  // Puts an armed timer's place (its link_) at the back of its due moment's queue.
  [[gnu::visibility("hidden")]] void Append(Timer* timer);
  // Takes an armed timer out of the queues and frees its place; false when it was not armed.
  [[gnu::visibility("hidden")]] bool Take(Timer* timer) noexcept;
  // The moment of a timer's place, found by its due time.
  [[gnu::visibility("hidden")]] std::vector<Moment>::iterator MomentOf(std::uint32_t link, Duration due) noexcept;
  // Moves every armed timer's due time by `by` (the clock switched).
  [[gnu::visibility("hidden")]] void MoveDueTimes(Duration by) noexcept;
  // Takes an emptied moment out of moments_.
  [[gnu::visibility("hidden")]] void RemoveMoment(std::vector<Moment>::iterator at) noexcept;
  // The first moment's queue: the earliest due tick; null when none is armed.
  const Moment* FirstMoment() const noexcept {
    return first_moment_ < moments_.size() ? &moments_[first_moment_] : nullptr;
  }
  std::optional<Duration> FirstDue() const noexcept {
    const Moment* first = FirstMoment();
    return first ? std::optional<Duration>(first->due) : std::nullopt;
  }
  // Fires the timer at the front of the first queue; it moves to the back
  // of its next moment's queue first.
  [[gnu::visibility("hidden")]] void FireFirst();
  [[gnu::visibility("hidden")]] Duration RealNow() const;
  // Brings the descriptor and the host's notification up to date with the
  // earliest due tick; deferred while a tick runs.
  [[gnu::visibility("hidden")]] void NextTickMayHaveChanged() noexcept;
  [[gnu::visibility("hidden")]] void ArmDescriptor() noexcept;
  [[gnu::visibility("hidden")]] void TellWatchers() noexcept;

  ClockKind kind_ = ClockKind::Real;
  Clock::time_point epoch_;
  Duration manual_now_{0};
  Duration manual_offset_{0};
  std::optional<Duration> tick_due_;  // set while a tick runs
  bool in_tick_ = false;
  bool running_due_ = false;  // RunDue runs the ticks due now
  std::uint64_t ticks_delivered_ = 0;
  // The members up to mailbox_ take the room they took before the armed
  // timers were kept by moment: a host built against an earlier header
  // reads mailbox() and ticks_delivered() inline, at the same offsets.
  // The moments with armed timers in due order, from moments_[first_moment_]
  // on: the first one emptied is passed by moving first_moment_ on, not by
  // moving the others down (the places before it are free, and go when they
  // outnumber the used ones).
  std::vector<Moment> moments_;
  std::size_t first_moment_ = 0;
  std::vector<Link> links_;
  std::size_t armed_ = 0;
  std::optional<Duration> grid_phase_;  // where the real clock's grid lies within a millisecond
  std::unique_ptr<TickFd> descriptor_;
  struct Watcher {
    WatchId id;
    std::shared_ptr<const std::function<void()>> changed;
  };
  std::vector<Watcher> watchers_;
  std::uint32_t free_link_ = kNoLink;  // the free places, chained through next
  ClockKind reported_kind_ = ClockKind::Real;
  std::shared_ptr<LoopMailbox> mailbox_ = std::make_shared<LoopMailbox>();
  // The timer whose tick runs, until it is destroyed; its handler then
  // waits here until the tick ends.
  Timer* firing_ = nullptr;
  std::unique_ptr<const std::function<void()>> firing_handler_;
  WatchId next_watch_id_ = 1;
  // The earliest due time last seen (reported_due_ only while reported_armed_).
  Duration reported_due_{0};
  bool reported_armed_ = false;
  void Report(const Moment* first) noexcept {
    reported_armed_ = first != nullptr;
    if (first) reported_due_ = first->due;
    reported_kind_ = kind_;
  }
};

}  // namespace velmora
