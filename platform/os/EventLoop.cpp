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
  // One division: the remainder takes the sign of time - phase.
  const EventLoop::Duration past = (time - phase) % kGrid;
  return past < EventLoop::Duration{0} ? past + kGrid : past;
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
  MoveDueTimes(-now);
  kind_ = ClockKind::Manual;
  NextTickMayHaveChanged();
}

void EventLoop::UseRealClock() {
  if (kind_ == ClockKind::Real) return;
  const Duration now = RealNow();
  MoveDueTimes(now - manual_now_);
  kind_ = ClockKind::Real;
  NextTickMayHaveChanged();
}

void EventLoop::MoveDueTimes(Duration by) noexcept {
  // Every moment moves by as much: their order stays.
  for (auto at = moments_.begin() + static_cast<std::ptrdiff_t>(first_moment_); at != moments_.end(); ++at) {
    at->due += by;
    for (std::uint32_t link = at->first; link != kNoLink; link = links_[link].next) links_[link].timer->due_ = at->due;
  }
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
  // that already waits last for that moment (a tick setting the interval
  // it fires at, as every frame step does) stands there already.
  if (timer->armed_ && timer->due_ == due && links_[timer->link_].next == kNoLink) {
    NextTickMayHaveChanged();
    return;
  }
  Rearm(timer, due);
}

void EventLoop::Rearm(Timer* timer, Duration due) {
  Take(timer);
  if (free_link_ == kNoLink) {
    timer->link_ = static_cast<std::uint32_t>(links_.size());
    links_.push_back({timer, kNoLink, kNoLink});
  } else {
    timer->link_ = std::exchange(free_link_, links_[free_link_].next);
    links_[timer->link_].timer = timer;
  }
  timer->due_ = due;
  timer->armed_ = true;
  ++armed_;
  Append(timer);
  NextTickMayHaveChanged();
}

void EventLoop::Append(Timer* timer) {
  const std::uint32_t link = timer->link_;
  const Duration due = timer->due_;
  links_[link].next = kNoLink;
  if (first_moment_ > 32 && first_moment_ >= moments_.size() - first_moment_) {
    moments_.erase(moments_.begin(), moments_.begin() + static_cast<std::ptrdiff_t>(first_moment_));
    first_moment_ = 0;
  }
  const auto begin = moments_.begin() + static_cast<std::ptrdiff_t>(first_moment_);
  // Most ticks re-arm for the next millisecond or two, a moment near the
  // front: those few are looked at first, the rest searched.
  auto at = begin;
  for (int probe = 0; probe < 3 && at != moments_.end() && at->due < due; ++probe) ++at;
  if (at != moments_.end() && at->due < due) {
    at = std::lower_bound(at, moments_.end(), due, [](const Moment& moment, Duration d) { return moment.due < d; });
  }
  if (at != moments_.end() && at->due == due) {
    links_[link].previous = at->last;
    links_[at->last].next = link;
    at->last = link;
    return;
  }
  links_[link].previous = kNoLink;
  const Moment moment{due, link, link};
  if (first_moment_ > 0 && at - begin < moments_.end() - at) {
    // Fewer moments come before it than after: they move down into the
    // free place in front, and it goes after them.
    std::move(begin, at, begin - 1);
    --first_moment_;
    *(at - 1) = moment;
  } else {
    moments_.insert(at, moment);
  }
}

std::vector<EventLoop::Moment>::iterator EventLoop::MomentOf(std::uint32_t link, Duration due) noexcept {
  const auto begin = moments_.begin() + static_cast<std::ptrdiff_t>(first_moment_);
  const auto at =
      std::lower_bound(begin, moments_.end(), due, [](const Moment& moment, Duration d) { return moment.due < d; });
  if (at != moments_.end() && at->due == due) return at;
  // A timer's due time is its moment's; should they ever part, the queue
  // that ends at its place is its moment.
  return std::find_if(begin, moments_.end(),
                      [link](const Moment& moment) { return moment.first == link || moment.last == link; });
}

bool EventLoop::Take(Timer* timer) noexcept {
  if (!timer->armed_) return false;
  timer->armed_ = false;
  --armed_;
  const std::uint32_t link = timer->link_;
  const Link place = links_[link];
  if (place.previous != kNoLink) links_[place.previous].next = place.next;
  if (place.next != kNoLink) links_[place.next].previous = place.previous;
  if (place.previous == kNoLink || place.next == kNoLink) {
    // At an end of its queue: its moment changes.
    const auto moment = MomentOf(link, timer->due_);
    if (moment != moments_.end()) {
      if (place.previous == kNoLink) moment->first = place.next;
      if (place.next == kNoLink) moment->last = place.previous;
      if (moment->first == kNoLink) RemoveMoment(moment);
    }
  }
  links_[link] = {nullptr, free_link_, kNoLink};
  free_link_ = link;
  timer->link_ = kNoLink;
  return true;
}

void EventLoop::RemoveMoment(std::vector<Moment>::iterator at) noexcept {
  if (at == moments_.begin() + static_cast<std::ptrdiff_t>(first_moment_)) {
    ++first_moment_;
  } else {
    moments_.erase(at);
  }
  if (first_moment_ == moments_.size()) {
    moments_.clear();
    first_moment_ = 0;
  }
}

void EventLoop::Unregister(Timer* timer) {
  if (Take(timer)) NextTickMayHaveChanged();
}

void EventLoop::Forget(Timer* timer) noexcept {
  if (Take(timer)) NextTickMayHaveChanged();
  if (firing_ == timer) {
    firing_ = nullptr;
    firing_handler_ = std::move(timer->on_tick_);
  }
}

void EventLoop::FireFirst() {
  // The timer stays armed for its next interval unless the tick changes it:
  // it leaves the front of the first queue for the back of its next moment's.
  Moment& first = moments_[first_moment_];
  const std::uint32_t link = first.first;
  Timer* const timer = links_[link].timer;
  first.first = links_[link].next;
  if (first.first == kNoLink) {
    RemoveMoment(moments_.begin() + static_cast<std::ptrdiff_t>(first_moment_));
  } else {
    links_[first.first].previous = kNoLink;
  }
  const Duration due = timer->due_;
  timer->due_ = OnTheGrid(due + std::chrono::milliseconds(timer->interval_ms_));
  Append(timer);
  tick_due_ = due;
  in_tick_ = true;
  ++ticks_delivered_;
  firing_ = timer;
  struct Reset {
    EventLoop& loop;
    ~Reset() {
      loop.firing_ = nullptr;
      loop.firing_handler_.reset();  // a handler whose own tick destroyed its timer
      loop.in_tick_ = false;
      loop.tick_due_.reset();
      loop.NextTickMayHaveChanged();
    }
  } reset{*this};
  // Should the tick destroy its own timer, the handler goes to firing_handler_
  // and stays alive until the tick ends.
  const std::function<void()>& on_tick = *timer->on_tick_;
  if (on_tick) on_tick();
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
  // Due times are read from the moments, not from the timers (which lie in
  // their controls, likely cold): the last one read does not fire.
  while (const Moment* first = FirstMoment()) {
    if (first->due > target) break;
    manual_now_ = std::max(manual_now_, first->due);
    FireFirst();
  }
  manual_now_ = target;
}

bool EventLoop::AdvanceToNextTick() {
  if (kind_ != ClockKind::Manual) Raise(ErrorCode::InvalidCall, "the loop runs on the real clock");
  if (in_tick_) return false;
  RunPosted();
  const Moment* first = FirstMoment();
  if (!first) return false;
  manual_now_ = std::max(manual_now_, first->due);
  FireFirst();
  return true;
}

int EventLoop::RunDue() {
  if (in_tick_) return 0;
  RunPosted();
  if (kind_ != ClockKind::Real) return 0;
  // Readable no more: the descriptor is set again below for what is due next.
  if (descriptor_) descriptor_->Drain();
  // The descriptor is set once, when the ticks due now have run: a host
  // cannot see it between them (only a watcher could, so with watchers it
  // is still set after every tick).
  running_due_ = true;
  struct Resync {
    EventLoop& loop;
    ~Resync() {
      loop.running_due_ = false;
      loop.NextTickMayHaveChanged();
    }
  } resync{*this};
  int fired = 0;
  const Duration now = RealNow();
  // Only ticks due by now; a timer re-armed into the past fires once more
  // at most per call, so a stalled host does not get a burst of ticks.
  for (std::size_t round = armed_; round > 0; --round) {
    // The due time is read from the moments, not from the timer (which lies
    // in its control, likely cold): a wake-up reads no timer past the last
    // it fires.
    const Moment* first = FirstMoment();
    if (!first || first->due > now) break;
    Timer* next = links_[first->first].timer;
    // A tick that is more than one interval late is counted from now (from
    // the grid's last point: it fires now, and the next stays on the grid).
    const Duration interval = std::chrono::milliseconds(next->interval_ms_);
    if (now - first->due > interval) next->due_ = now - (grid_phase_ ? PastTheGrid(now, *grid_phase_) : Duration{0});
    FireFirst();
    ++fired;
  }
  return fired;
}

std::optional<EventLoop::Duration> EventLoop::TimeUntilNextTick() const {
  if (mailbox_->has_posts_.load(std::memory_order_acquire)) return Duration{0};
  const Moment* first = FirstMoment();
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
    reported_armed_ = false;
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
  const Moment* first = FirstMoment();
  if (watchers_.empty()) {
    // Nobody to tell (a host that asks TimeUntilNextTick, or watches the
    // descriptor): what a watcher would compare with is still kept.
    if (descriptor_ && !running_due_) ArmDescriptor();
    Report(first);
    return;
  }
  if (descriptor_) ArmDescriptor();
  // Read in place: most calls find the earliest due time as last seen.
  const bool same = first ? reported_armed_ && reported_due_ == first->due : !reported_armed_;
  if (same && kind_ == reported_kind_) return;
  Report(first);
  if (!watchers_.empty()) TellWatchers();
}

void EventLoop::ArmDescriptor() noexcept {
  const Moment* first = FirstMoment();
  try {
    if (first && kind_ == ClockKind::Real) {
      descriptor_->ArmFor(epoch_ + first->due);
    } else {
      descriptor_->ArmFor(std::nullopt);
    }
  } catch (...) {
    // A descriptor that cannot be set (it never fails on a valid timerfd)
    // leaves the host with TimeUntilNextTick(), which stays right.
  }
}

void EventLoop::TellWatchers() noexcept {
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

std::size_t EventLoop::armed_timers() const noexcept { return armed_; }

}  // namespace velmora
