// The per-thread event loop and its two clocks.
#include "platform/EventLoop.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/Error.h"
#include "platform/os/TickFd.h"
#include "platform/os/Timer.h"

namespace velmora {

namespace {

constexpr EventLoop::Duration kGrid = std::chrono::milliseconds(1);

// How far `time` lies past the last point of the grid through `phase`.
EventLoop::Duration PastTheGrid(EventLoop::Duration time, EventLoop::Duration phase) noexcept {
  return ((time - phase) % kGrid + kGrid) % kGrid;
}

}  // namespace

EventLoop& EventLoop::ForThisThread() {
  thread_local EventLoop loop;
  return loop;
}

bool LoopMailbox::Post(Task task) {
  const std::lock_guard lock(mutex_);
  if (!alive_.load(std::memory_order_relaxed)) return false;
  posted_.push_back(std::move(task));
  has_posts_.store(true, std::memory_order_release);
  return true;
}

std::vector<LoopMailbox::Task> LoopMailbox::Take() {
  if (!has_posts_.load(std::memory_order_acquire)) return {};
  const std::lock_guard lock(mutex_);
  has_posts_.store(false, std::memory_order_relaxed);
  return std::exchange(posted_, {});
}

std::vector<LoopMailbox::Task> LoopMailbox::Close() {
  const std::lock_guard lock(mutex_);
  alive_.store(false, std::memory_order_release);
  has_posts_.store(false, std::memory_order_relaxed);
  return std::exchange(posted_, {});
}

EventLoop::EventLoop() : epoch_(Clock::now()) {}

EventLoop::~EventLoop() {
  // The thread is ending. What was posted and not yet run runs now, with the
  // mailbox closed first, so that nothing it destroys touches this loop.
  for (LoopMailbox::Task& task : mailbox_->Close()) {
    try {
      task(true);
    } catch (...) {
    }
  }
}

void EventLoop::RunPosted() {
  if (in_tick_) return;
  for (LoopMailbox::Task& task : mailbox_->Take()) {
    try {
      task(false);
    } catch (...) {
      // Posted work reports to nobody; the rest still runs.
    }
  }
}

EventLoop::Duration EventLoop::RealNow() const {
  return std::chrono::duration_cast<Duration>(Clock::now() - epoch_);
}

EventLoop::Duration EventLoop::Now() const {
  if (tick_due_) return *tick_due_;
  return kind_ == ClockKind::Manual ? manual_now_ : RealNow();
}

std::int64_t EventLoop::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Now()).count();
}

void EventLoop::UseManualClock() {
  if (kind_ == ClockKind::Manual) return;
  const Duration now = RealNow();
  manual_now_ = Duration{0};
  for (auto at = armed_begin(); at != timers_.end(); ++at) at->due = at->timer->due_ = at->due - now;
  kind_ = ClockKind::Manual;
  NextTickMayHaveChanged();
}

void EventLoop::UseRealClock() {
  if (kind_ == ClockKind::Real) return;
  const Duration now = RealNow();
  for (auto at = armed_begin(); at != timers_.end(); ++at) at->due = at->timer->due_ = at->due - manual_now_ + now;
  kind_ = ClockKind::Real;
  NextTickMayHaveChanged();
}

EventLoop::Duration EventLoop::OnTheGrid(Duration due) noexcept {
  // A millisecond grid through the first real-clock tick the loop was asked
  // for: timers armed at different moments then fall due together, and one
  // wake-up serves them all. That first timer (a control playing alone)
  // keeps its exact times; any other tick comes less than a millisecond
  // later than asked, never earlier.
  if (kind_ != ClockKind::Real) return due;
  if (!grid_phase_) grid_phase_ = PastTheGrid(due, Duration{0});
  const Duration past = PastTheGrid(due, *grid_phase_);
  return past == Duration{0} ? due : due - past + kGrid;
}

void EventLoop::Register(Timer* timer, Duration due) {
  due = OnTheGrid(due);
  // Armed anew, it goes after every timer due at the same moment. A timer
  // that already waits for that moment and was the last one armed (a tick
  // setting the interval it fires at) stands there already.
  if (timer->armed_ && timer->due_ == due && timer->sequence_ + 1 == next_sequence_) {
    NextTickMayHaveChanged();
    return;
  }
  Take(timer);
  timer->due_ = due;
  timer->sequence_ = next_sequence_++;
  Place(timer);
  NextTickMayHaveChanged();
}

void EventLoop::Place(Timer* timer) {
  const Armed armed{timer->due_, timer->sequence_, timer};
  if (first_ > 32 && first_ >= timers_.size() - first_) {
    timers_.erase(timers_.begin(), armed_begin());
    first_ = 0;
  }
  const auto at = std::upper_bound(armed_begin(), timers_.end(), armed,
                                   [](const Armed& a, const Armed& b) { return DueBefore(a, b); });
  if (first_ > 0 && at - armed_begin() < timers_.end() - at) {
    // Fewer timers are due before it than after: they move down into the
    // free place in front, and it goes after them.
    std::move(armed_begin(), at, armed_begin() - 1);
    --first_;
    *(at - 1) = armed;
  } else {
    timers_.insert(at, armed);
  }
  timer->armed_ = true;
}

bool EventLoop::Take(Timer* timer) noexcept {
  if (!timer->armed_) return false;
  timer->armed_ = false;
  // An armed timer stands where its due time puts it (sequence numbers are
  // never reused, so no other timer has the same place).
  const Armed key{timer->due_, timer->sequence_, timer};
  const auto at = std::lower_bound(armed_begin(), timers_.end(), key,
                                   [](const Armed& a, const Armed& b) { return DueBefore(a, b); });
  if (at != timers_.end() && at->timer == timer) {
    Remove(at);
    return true;
  }
  const auto found =
      std::find_if(armed_begin(), timers_.end(), [timer](const Armed& armed) { return armed.timer == timer; });
  if (found == timers_.end()) return false;
  Remove(found);
  return true;
}

void EventLoop::Remove(std::vector<Armed>::iterator at) noexcept {
  if (at == armed_begin()) {
    ++first_;
  } else {
    timers_.erase(at);
  }
  if (first_ == timers_.size()) {
    timers_.clear();
    first_ = 0;
  }
}

void EventLoop::Unregister(Timer* timer) {
  if (Take(timer)) NextTickMayHaveChanged();
}

void EventLoop::Fire(Timer* timer) {
  // The timer stays armed for its next interval unless the tick changes it.
  // The timer that fires is the first in due order; it moves to its new place.
  if (const Armed* first = FirstArmed(); first && first->timer == timer) {
    Remove(armed_begin());
    timer->armed_ = false;
  } else {
    Take(timer);
  }
  const Duration due = timer->due_;
  timer->due_ = OnTheGrid(due + std::chrono::milliseconds(timer->interval_ms_));
  timer->sequence_ = next_sequence_++;
  Place(timer);
  tick_due_ = due;
  in_tick_ = true;
  ++ticks_delivered_;
  struct Reset {
    EventLoop& loop;
    ~Reset() {
      loop.in_tick_ = false;
      loop.tick_due_.reset();
      loop.NextTickMayHaveChanged();
    }
  } reset{*this};
  // The handler stays alive even if the tick destroys its own timer.
  const std::shared_ptr<const std::function<void()>> on_tick = timer->on_tick_;
  if (*on_tick) (*on_tick)();
}

void EventLoop::Advance(std::int64_t ms) {
  if (kind_ != ClockKind::Manual) Raise(ErrorCode::InvalidCall, "the loop runs on the real clock");
  if (in_tick_ || ms < 0) return;
  RunPosted();
  // The clock stops short of the end of its range, so that neither the target
  // nor a due time (at most 65535 ms later) can overflow.
  constexpr Duration kClockCeiling = Duration::max() / 2;
  const std::int64_t room_ms =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(kClockCeiling - manual_now_).count());
  const Duration target = manual_now_ + std::chrono::milliseconds(std::min(ms, room_ms));
  while (Timer* next = NextDue()) {
    if (next->due_ > target) break;
    manual_now_ = std::max(manual_now_, next->due_);
    Fire(next);
  }
  manual_now_ = target;
}

bool EventLoop::AdvanceToNextTick() {
  if (kind_ != ClockKind::Manual) Raise(ErrorCode::InvalidCall, "the loop runs on the real clock");
  if (in_tick_) return false;
  RunPosted();
  Timer* next = NextDue();
  if (!next) return false;
  manual_now_ = std::max(manual_now_, next->due_);
  Fire(next);
  return true;
}

int EventLoop::RunDue() {
  if (in_tick_) return 0;
  RunPosted();
  if (kind_ != ClockKind::Real) return 0;
  // Readable no more: the descriptor is set again below for what is due next.
  if (descriptor_) descriptor_->Drain();
  struct Resync {
    EventLoop& loop;
    ~Resync() { loop.NextTickMayHaveChanged(); }
  } resync{*this};
  int fired = 0;
  const Duration now = RealNow();
  // Only ticks due by now; a timer re-armed into the past fires once more
  // at most per call, so a stalled host does not get a burst of ticks.
  for (std::size_t round = timers_.size() - first_; round > 0; --round) {
    // The due time is read from the armed list, not from the timer (which
    // lies in its control, likely cold): a wake-up reads one timer past the
    // last it fires.
    const Armed* first = FirstArmed();
    if (!first || first->due > now) break;
    Timer* next = first->timer;
    // A tick that is more than one interval late is counted from now (from
    // the grid's last point: it fires now, and the next stays on the grid).
    const Duration interval = std::chrono::milliseconds(next->interval_ms_);
    if (now - next->due_ > interval) next->due_ = now - (grid_phase_ ? PastTheGrid(now, *grid_phase_) : Duration{0});
    Fire(next);
    ++fired;
  }
  return fired;
}

std::optional<EventLoop::Duration> EventLoop::TimeUntilNextTick() const {
  if (mailbox_->has_posts_.load(std::memory_order_acquire)) return Duration{0};
  const Armed* first = FirstArmed();
  if (!first) return std::nullopt;
  const Duration now = kind_ == ClockKind::Manual ? manual_now_ : RealNow();
  return std::max(Duration{0}, first->due - now);
}

void EventLoop::RunFor(Duration span) {
  if (kind_ != ClockKind::Real) Raise(ErrorCode::InvalidCall, "the loop runs on the manual clock");
  const Duration end = RealNow() + span;
  while (true) {
    RunDue();
    const Duration now = RealNow();
    if (now >= end) return;
    Duration wait = end - now;
    if (auto until = TimeUntilNextTick()) wait = std::min(wait, *until);
    std::this_thread::sleep_until(epoch_ + now + wait);
  }
}

int EventLoop::TickDescriptor() {
  if (!descriptor_) {
    descriptor_ = std::make_unique<TickFd>();
    reported_next_.reset();
    NextTickMayHaveChanged();
  }
  return descriptor_->fd();
}

EventLoop::WatchId EventLoop::OnNextTickChanged(std::function<void()> changed) {
  const WatchId id = next_watch_id_++;
  watchers_.push_back({id, std::make_shared<const std::function<void()>>(std::move(changed))});
  return id;
}

void EventLoop::StopWatching(WatchId id) noexcept {
  std::erase_if(watchers_, [id](const Watcher& watcher) { return watcher.id == id; });
}

void EventLoop::NextTickMayHaveChanged() noexcept {
  if (in_tick_) return;
  const Armed* first = FirstArmed();
  const std::optional<Duration> due = first ? std::optional<Duration>(first->due) : std::nullopt;
  try {
    if (descriptor_) {
      if (due && kind_ == ClockKind::Real) {
        descriptor_->ArmFor(epoch_ + *due);
      } else {
        descriptor_->ArmFor(std::nullopt);
      }
    }
  } catch (...) {
    // A descriptor that cannot be set (it never fails on a valid timerfd)
    // leaves the host with TimeUntilNextTick(), which stays right.
  }
  if (due == reported_next_ && kind_ == reported_kind_) return;
  reported_next_ = due;
  reported_kind_ = kind_;
  // A watcher may stop watching, or add another, from inside its call.
  const std::vector<Watcher> watchers = watchers_;
  for (const Watcher& watcher : watchers) {
    const bool still_watching = std::any_of(watchers_.begin(), watchers_.end(),
                                            [&](const Watcher& now) { return now.id == watcher.id; });
    if (!still_watching) continue;
    try {
      if (*watcher.changed) (*watcher.changed)();
    } catch (...) {
    }
  }
}

std::size_t EventLoop::armed_timers() const noexcept { return timers_.size() - first_; }

}  // namespace velmora
