// Timers on the thread's event loop: order of ticks, re-arming, disabled
// timers, refused intervals and ticks never delivered inside a tick. Most
// tests use the manual clock, which makes every tick time exact.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/EventLoop.h"
#include "platform/os/Timer.h"

namespace velmora::test {
namespace {

struct Tick {
  std::string timer;
  std::int64_t at_ms;
  friend bool operator==(const Tick&, const Tick&) = default;
};

std::string Describe(const std::vector<Tick>& ticks) {
  std::string text;
  for (const Tick& tick : ticks) text += " " + tick.timer + "@" + std::to_string(tick.at_ms);
  return text.empty() ? " (none)" : text;
}

::testing::AssertionResult SameTicks(const std::vector<Tick>& got, const std::vector<Tick>& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ticks:\n  got " << Describe(got) << "\n  want" << Describe(want);
}

// Every test starts on the manual clock with no timer armed; times in the
// log are milliseconds since the test started.
class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.UseManualClock();
    ASSERT_EQ(loop.armed_timers(), 0u) << "an earlier test left a timer armed";
    start_ms = loop.NowMs();
  }
  void TearDown() override { EXPECT_EQ(loop.armed_timers(), 0u); }

  std::unique_ptr<Timer> MakeTimer(std::string name, std::int32_t interval_ms,
                                   std::function<void()> also = nullptr) {
    auto timer = std::make_unique<Timer>([this, name, also] {
      log.push_back({name, loop.NowMs() - start_ms});
      if (also) also();
    });
    timer->Interval(interval_ms);
    return timer;
  }
  std::int64_t Elapsed() const { return loop.NowMs() - start_ms; }

  EventLoop& loop = EventLoop::ForThisThread();
  std::int64_t start_ms = 0;
  std::vector<Tick> log;
};

TEST_F(ManualClock, NewTimerIsStoppedAtTenMilliseconds) {
  Timer timer([] {});
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 10);
  loop.Advance(1000);
  EXPECT_EQ(loop.armed_timers(), 0u);
}

TEST_F(ManualClock, TicksArriveInDueOrder) {
  auto a = MakeTimer("A", 7);
  auto b = MakeTimer("B", 10);
  auto c = MakeTimer("C", 25);
  a->Enabled(true);
  b->Enabled(true);
  c->Enabled(true);
  loop.Advance(30);
  EXPECT_TRUE(SameTicks(log, {{"A", 7}, {"B", 10}, {"A", 14}, {"B", 20}, {"A", 21}, {"C", 25}, {"A", 28}, {"B", 30}}));
  EXPECT_EQ(Elapsed(), 30);
  a->Enabled(false);
  b->Enabled(false);
  c->Enabled(false);
}

// Setting the interval a timer already waits with, as every frame step
// does, re-arms it: it comes after a timer armed meanwhile for the same
// moment, and a timer stopped and started again for the moment it had is
// armed again.
TEST_F(ManualClock, ReArmingForTheSameMomentStillArms) {
  std::unique_ptr<Timer> a;
  std::unique_ptr<Timer> b;
  std::unique_ptr<Timer> c;
  int a_ticks = 0;
  a = MakeTimer("A", 10, [&] {
    if (++a_ticks == 1) b->Enabled(true);  // B falls due with A's next tick ...
    a->Interval(10);                        // ... and A, re-armed after it, follows B
  });
  b = MakeTimer("B", 10);
  c = MakeTimer("C", 10, [&] { c->Interval(10); });  // nothing armed in between: C keeps its turn
  a->Enabled(true);
  c->Enabled(true);
  loop.Advance(20);
  EXPECT_TRUE(SameTicks(log, {{"A", 10}, {"C", 10}, {"B", 20}, {"A", 20}, {"C", 20}}));
  a->Enabled(false);
  b->Enabled(false);
  c->Enabled(false);

  log.clear();
  start_ms = loop.NowMs();
  a_ticks = 1;
  a->Enabled(true);
  a->Enabled(false);
  a->Enabled(true);  // the same due time, and armed last
  EXPECT_EQ(loop.armed_timers(), 1u);
  loop.Advance(10);
  EXPECT_TRUE(SameTicks(log, {{"A", 10}}));
  a->Enabled(false);
}

TEST_F(ManualClock, SmallStepsGiveTheSameTicksAsOneLargeStep) {
  std::vector<Tick> one_step;
  {
    auto a = MakeTimer("A", 7);
    auto b = MakeTimer("B", 3);
    a->Enabled(true);
    b->Enabled(true);
    loop.Advance(40);
    one_step = log;
  }
  log.clear();
  start_ms = loop.NowMs();
  auto a = MakeTimer("A", 7);
  auto b = MakeTimer("B", 3);
  a->Enabled(true);
  b->Enabled(true);
  for (int i = 0; i < 40; ++i) loop.Advance(1);
  EXPECT_TRUE(SameTicks(log, one_step));
  EXPECT_EQ(one_step.size(), 5u + 13u);
  a->Enabled(false);
  b->Enabled(false);
}

TEST_F(ManualClock, TimersDueTogetherFireInArmingOrder) {
  auto first = MakeTimer("first", 10);
  auto second = MakeTimer("second", 10);
  first->Enabled(true);
  second->Enabled(true);
  loop.Advance(20);
  EXPECT_TRUE(SameTicks(log, {{"first", 10}, {"second", 10}, {"first", 20}, {"second", 20}}));

  // Re-arming the first puts it behind the second.
  log.clear();
  loop.Advance(5);
  first->Enabled(false);
  first->Enabled(true);  // due at 35
  second->Interval(10);  // due at 35, armed later
  loop.Advance(15);
  EXPECT_TRUE(SameTicks(log, {{"first", 35}, {"second", 35}}));

  log.clear();
  second->Interval(10);  // due at 50
  first->Interval(10);   // due at 50, armed later
  loop.Advance(10);
  EXPECT_TRUE(SameTicks(log, {{"second", 50}, {"first", 50}}));
  first->Enabled(false);
  second->Enabled(false);

  // A tick re-arms its timer: a timer waiting since before that goes first.
  log.clear();
  auto quick = MakeTimer("quick", 10);
  auto slow = MakeTimer("slow", 20);
  quick->Enabled(true);
  slow->Enabled(true);
  loop.Advance(20);
  EXPECT_TRUE(SameTicks(log, {{"quick", 60}, {"slow", 70}, {"quick", 70}}));
  quick->Enabled(false);
  slow->Enabled(false);
}

// Many timers whose ticks re-arm, stop, start and replace others (and now
// and then their own): every tick comes at the time and in the order that a
// plain model of the rules gives (earliest due first, timers due together in
// the order they were armed; a timer made anew in a gone one's place starts
// from nothing).
TEST_F(ManualClock, ManyTimersTickInDueOrderWhileTicksReArmOthers) {
  struct Model {
    std::int64_t due = 0;
    std::uint64_t sequence = 0;
    std::int32_t interval = 0;
    bool enabled = false;
  };
  constexpr int kTimers = 40;
  std::vector<Model> model(kTimers);
  std::uint64_t model_sequence = 0;
  std::vector<std::unique_ptr<Timer>> timers(kTimers);
  int ticks = 0;
  int replaced_own = 0;
  // What every tick does, to the real timers and to the model alike.
  const auto act = [&](int self, std::int64_t now, auto&& set_interval, auto&& toggle, auto&& replace) {
    ++ticks;
    if (ticks % 3 == 0) set_interval((ticks * 5) % kTimers, ticks % 17 + 1, now);
    if (ticks % 7 == 0) toggle((ticks * 11) % kTimers, now);
    if (ticks % 5 == 0) replace((ticks * 13) % kTimers, now);
    if (ticks % 23 == 0) {
      replace(self, now);  // the ticking timer goes, and a new one takes its place
      ++replaced_own;
    }
  };
  std::function<std::unique_ptr<Timer>(int)> make = [&](int i) {
    return MakeTimer(std::to_string(i), 1, [&, i] {
      act(
          i, loop.NowMs() - start_ms,
          [&](int n, std::int32_t interval, std::int64_t) { timers[n]->Interval(interval); },
          [&](int n, std::int64_t) { timers[n]->Enabled(!timers[n]->Enabled()); },
          [&](int n, std::int64_t) {
            const bool enabled = timers[n]->Enabled();
            const std::int32_t interval = timers[n]->Interval();
            timers[n].reset();
            timers[n] = make(n);
            timers[n]->Interval(interval);
            timers[n]->Enabled(enabled);
          });
    });
  };
  for (int i = 0; i < kTimers; ++i) {
    timers[i] = make(i);
    timers[i]->Interval((i * 7) % 23 + 1);
    timers[i]->Enabled(true);
    model[i] = {(i * 7) % 23 + 1, model_sequence++, (i * 7) % 23 + 1, true};
  }
  loop.Advance(300);
  EXPECT_GT(replaced_own, 5);

  // The model: fire the earliest due timer until none is due by 300 ms.
  std::vector<Tick> want;
  ticks = 0;
  const auto arm = [&](int n, std::int64_t now) {
    model[n].due = now + model[n].interval;
    model[n].sequence = model_sequence++;
  };
  while (true) {
    int next = -1;
    for (int i = 0; i < kTimers; ++i) {
      if (!model[i].enabled) continue;
      if (next < 0 || model[i].due < model[next].due ||
          (model[i].due == model[next].due && model[i].sequence < model[next].sequence)) {
        next = i;
      }
    }
    if (next < 0 || model[next].due > 300) break;
    const std::int64_t now = model[next].due;
    model[next].due += model[next].interval;
    model[next].sequence = model_sequence++;
    want.push_back({std::to_string(next), now});
    act(
        next, now,
        [&](int n, std::int32_t interval, std::int64_t at) {
          model[n].interval = interval;
          if (model[n].enabled) arm(n, at);
        },
        [&](int n, std::int64_t at) {
          model[n].enabled = !model[n].enabled;
          if (model[n].enabled) arm(n, at);
        },
        [&](int n, std::int64_t at) {
          if (model[n].enabled) arm(n, at);
        });
  }
  EXPECT_GT(want.size(), 200u);
  EXPECT_TRUE(SameTicks(log, want));
  for (auto& timer : timers) timer->Enabled(false);
}

TEST_F(ManualClock, SettingTheIntervalRestartsTheCountdownFromNow) {
  auto timer = MakeTimer("T", 10);
  timer->Enabled(true);
  loop.Advance(7);
  timer->Interval(10);  // the same value still restarts
  loop.Advance(12);
  EXPECT_TRUE(SameTicks(log, {{"T", 17}}));
  timer->Interval(3);
  loop.Advance(7);
  EXPECT_TRUE(SameTicks(log, {{"T", 17}, {"T", 22}, {"T", 25}}));
  timer->Enabled(false);
}

TEST_F(ManualClock, EnablingCountsFromNow) {
  auto timer = MakeTimer("T", 10);
  loop.Advance(4);
  timer->Enabled(true);
  loop.Advance(10);
  timer->Enabled(false);
  loop.Advance(3);
  timer->Enabled(true);
  loop.Advance(10);
  EXPECT_TRUE(SameTicks(log, {{"T", 14}, {"T", 27}}));
  // Enabling a running timer again leaves its countdown alone.
  loop.Advance(6);
  timer->Enabled(true);
  loop.Advance(4);
  EXPECT_TRUE(SameTicks(log, {{"T", 14}, {"T", 27}, {"T", 37}}));
  timer->Enabled(false);
}

TEST_F(ManualClock, IntervalSetInsideATickCountsFromWhenTheTickWasDue) {
  Timer* self = nullptr;
  auto timer = MakeTimer("T", 10, [&] { self->Interval(4); });
  self = timer.get();
  timer->Enabled(true);
  // One large step passes the first due moment by far; the new interval
  // still counts from 10, not from the end of the step.
  loop.Advance(25);
  EXPECT_TRUE(SameTicks(log, {{"T", 10}, {"T", 14}, {"T", 18}, {"T", 22}}));
  timer->Enabled(false);
}

TEST_F(ManualClock, NowInsideATickIsWhenItWasDue) {
  std::vector<std::int64_t> seen;
  Timer timer([&] { seen.push_back(loop.NowMs() - start_ms); });
  timer.Interval(6);
  timer.Enabled(true);
  loop.Advance(20);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{6, 12, 18}));
  EXPECT_EQ(Elapsed(), 20);
  timer.Enabled(false);
}

TEST_F(ManualClock, DisabledTimersNeverTick) {
  auto never_enabled = MakeTimer("never", 5);
  auto disabled = MakeTimer("disabled", 5);
  disabled->Enabled(true);
  disabled->Enabled(false);
  disabled->Interval(2);  // setting the interval of a stopped timer does not start it
  Timer* self = nullptr;
  auto stops_itself = MakeTimer("once", 5, [&] { self->Enabled(false); });
  self = stops_itself.get();
  stops_itself->Enabled(true);
  loop.Advance(100);
  EXPECT_TRUE(SameTicks(log, {{"once", 5}}));
  EXPECT_FALSE(stops_itself->Enabled());
  EXPECT_FALSE(loop.AdvanceToNextTick());
}

TEST_F(ManualClock, DestroyedTimersNeverTick) {
  std::unique_ptr<Timer> victim = MakeTimer("victim", 10);
  auto killer = MakeTimer("killer", 10, [&] { victim.reset(); });
  killer->Enabled(true);
  victim->Enabled(true);  // due at the same moment, armed after the killer
  auto gone = MakeTimer("gone", 3);
  gone->Enabled(true);
  gone.reset();
  loop.Advance(30);
  EXPECT_TRUE(SameTicks(log, {{"killer", 10}, {"killer", 20}, {"killer", 30}}));
  killer->Enabled(false);
}

TEST_F(ManualClock, ATickMayDestroyItsOwnTimer) {
  std::unique_ptr<Timer> timer;
  const std::string name = "self";
  timer = std::make_unique<Timer>([this, &timer, name] {
    timer.reset();
    log.push_back({name, loop.NowMs() - start_ms});  // the handler's own copies are still alive
  });
  timer->Interval(5);
  timer->Enabled(true);
  loop.Advance(20);
  EXPECT_TRUE(SameTicks(log, {{"self", 5}}));
  EXPECT_EQ(timer, nullptr);
}

TEST_F(ManualClock, ATimerWithoutHandlerTicksQuietly) {
  Timer timer(nullptr);
  timer.Interval(5);
  timer.Enabled(true);
  EXPECT_NO_THROW(loop.Advance(20));
  EXPECT_EQ(loop.TimeUntilNextTick(), std::chrono::milliseconds(5));
  timer.Enabled(false);
}

TEST_F(ManualClock, IntervalOutsideTheRangeIsRefused) {
  auto timer = MakeTimer("T", 10);
  timer->Enabled(true);
  loop.Advance(6);
  for (std::int32_t bad : {0, -1, 65536, 100000, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(FailsWith(ErrorCode::InvalidPropertyValue, [&] { timer->Interval(bad); }));
    EXPECT_EQ(timer->Interval(), 10);
  }
  loop.Advance(4);
  EXPECT_TRUE(SameTicks(log, {{"T", 10}})) << "a refused interval does not restart the countdown";
  timer->Interval(1);
  EXPECT_EQ(timer->Interval(), 1);
  timer->Interval(65535);
  EXPECT_EQ(timer->Interval(), 65535);
  loop.Advance(65534);
  EXPECT_EQ(log.size(), 1u);
  loop.Advance(1);
  EXPECT_TRUE(SameTicks(log, {{"T", 10}, {"T", 65545}}));
  timer->Enabled(false);
}

TEST_F(ManualClock, TicksAreNeverDeliveredInsideATick) {
  int depth = 0;
  int deepest = 0;
  auto other = MakeTimer("other", 1);
  auto nested = MakeTimer("nested", 5, [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    // A routine that pumps the loop from inside a tick gets nothing.
    loop.Advance(50);
    EXPECT_FALSE(loop.AdvanceToNextTick());
    --depth;
  });
  auto plain = std::make_unique<Timer>([&] {
    ++depth;
    deepest = std::max(deepest, depth);
    --depth;
  });
  plain->Interval(5);
  nested->Enabled(true);
  loop.Advance(5);
  other->Enabled(true);
  plain->Enabled(true);
  loop.Advance(5);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(Elapsed(), 10) << "a nested Advance does not move the clock";
  EXPECT_TRUE(SameTicks(log, {{"nested", 5}, {"other", 6}, {"other", 7}, {"other", 8}, {"other", 9}, {"nested", 10},
                              {"other", 10}}));
  nested->Enabled(false);
  other->Enabled(false);
  plain->Enabled(false);
}

TEST_F(ManualClock, AdvanceToNextTickFiresOneTickAtItsTime) {
  auto a = MakeTimer("A", 30);
  auto b = MakeTimer("B", 20);
  EXPECT_FALSE(loop.AdvanceToNextTick());
  a->Enabled(true);
  b->Enabled(true);
  ASSERT_EQ(loop.TimeUntilNextTick(), std::chrono::milliseconds(20));
  EXPECT_TRUE(loop.AdvanceToNextTick());
  EXPECT_TRUE(SameTicks(log, {{"B", 20}}));
  EXPECT_EQ(Elapsed(), 20);
  EXPECT_TRUE(loop.AdvanceToNextTick());
  EXPECT_TRUE(loop.AdvanceToNextTick());
  EXPECT_TRUE(SameTicks(log, {{"B", 20}, {"A", 30}, {"B", 40}}));
  a->Enabled(false);
  b->Enabled(false);
  EXPECT_EQ(loop.TimeUntilNextTick(), std::nullopt);
}

TEST_F(ManualClock, AFailingTickLeavesTheLoopUsable) {
  bool fail = true;
  auto failing = MakeTimer("F", 10, [&] {
    if (std::exchange(fail, false)) throw std::runtime_error("tick failed");
  });
  failing->Enabled(true);
  EXPECT_THROW(loop.Advance(15), std::runtime_error);
  EXPECT_TRUE(failing->Enabled());
  loop.Advance(10);  // would deliver nothing if the loop still thought a tick ran
  EXPECT_TRUE(SameTicks(log, {{"F", 10}, {"F", 20}}));
  failing->Enabled(false);
}

// Switching clocks keeps each armed timer's remaining time (less what passes
// between the two switches), so the timers keep their turns and every tick
// after the switch still comes one interval after the one before.
TEST_F(ManualClock, SwitchingClocksKeepsEachTimersTurnAndInterval) {
  std::vector<std::pair<std::string, EventLoop::Duration>> seen;
  const auto make = [&](std::string name, std::int32_t interval) {
    auto timer = std::make_unique<Timer>([&seen, this, name] { seen.emplace_back(name, loop.Now()); });
    timer->Interval(interval);
    return timer;
  };
  auto a = make("A", 3);
  auto b = make("B", 5);
  auto c = make("C", 5);
  a->Enabled(true);
  b->Enabled(true);
  c->Enabled(true);
  loop.Advance(4);  // A ticked at 3; due now: B and C (armed after B) at 5, A at 6
  seen.clear();
  loop.UseRealClock();
  loop.UseManualClock();
  loop.Advance(18);
  ASSERT_FALSE(seen.empty());
  const EventLoop::Duration first = seen.front().second;
  EXPECT_GT(first, EventLoop::Duration{0});
  EXPECT_LE(first, std::chrono::milliseconds(1));
  std::vector<Tick> got;
  for (const auto& [name, due] : seen) {
    EXPECT_EQ((due - first) % std::chrono::milliseconds(1), EventLoop::Duration{0}) << name;
    got.push_back({name, std::chrono::duration_cast<std::chrono::milliseconds>(due - first).count()});
  }
  EXPECT_TRUE(SameTicks(got, {{"B", 0}, {"C", 0}, {"A", 1}, {"A", 4}, {"B", 5}, {"C", 5}, {"A", 7}, {"B", 10},
                              {"C", 10}, {"A", 10}, {"A", 13}, {"B", 15}, {"C", 15}, {"A", 16}}));
  a->Enabled(false);
  b->Enabled(false);
  c->Enabled(false);
}

TEST(ManualClockLimits, HugeStepsNeitherOverflowNorStopTheClock) {
  // On a thread of its own: the clock ends up far in the future.
  std::thread([] {
    EventLoop& loop = EventLoop::ForThisThread();
    loop.UseManualClock();
    std::int64_t last_ms = loop.NowMs();
    for (int step = 0; step < 3; ++step) {
      loop.Advance(INT64_MAX);
      EXPECT_GE(loop.NowMs(), last_ms) << "the clock went backwards";
      last_ms = loop.NowMs();
    }
    EXPECT_GT(last_ms, std::int64_t{1} << 40);
    int ticks = 0;
    Timer timer([&] { ++ticks; });
    timer.Interval(65535);
    timer.Enabled(true);
    ASSERT_TRUE(loop.AdvanceToNextTick());
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.NowMs(), last_ms + 65535);
    timer.Enabled(false);
    loop.Advance(-5);  // moving back is ignored
    EXPECT_EQ(loop.NowMs(), last_ms + 65535);
  }).join();
}

TEST_F(ManualClock, EachThreadHasItsOwnLoop) {
  auto timer = MakeTimer("here", 5);
  timer->Enabled(true);
  std::size_t armed_there = 99;
  std::thread([&] { armed_there = EventLoop::ForThisThread().armed_timers(); }).join();
  EXPECT_EQ(armed_there, 0u);
  timer->Enabled(false);
}

// Other threads reach a loop only through its mailbox.
TEST(LoopMailbox, WorkPostedFromAnotherThreadRunsOnTheLoopsOwnThreadAtItsNextPump) {
  std::thread([] {
    EventLoop& loop = EventLoop::ForThisThread();
    loop.UseManualClock();
    const std::shared_ptr<LoopMailbox> mailbox = loop.mailbox();
    std::optional<std::thread::id> ran_on;
    bool ending = true;
    std::thread([&] {
      EXPECT_TRUE(mailbox->Post([&](bool loop_ending) {
        ran_on = std::this_thread::get_id();
        ending = loop_ending;
      }));
    }).join();
    EXPECT_FALSE(ran_on) << "posted work waits for the loop's own thread";
    EXPECT_EQ(loop.TimeUntilNextTick(), EventLoop::Duration{0}) << "posted work wakes a sleeping host";
    loop.Advance(0);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_FALSE(ending);
    EXPECT_EQ(loop.TimeUntilNextTick(), std::nullopt);
  }).join();
}

TEST(LoopMailbox, AtItsThreadsEndTheLoopRunsWhatWaitsAndThenRefusesWork) {
  std::shared_ptr<LoopMailbox> mailbox;
  std::unique_ptr<Timer> orphan;
  std::optional<bool> ending;
  std::thread([&] {
    EventLoop& loop = EventLoop::ForThisThread();
    mailbox = loop.mailbox();
    orphan = std::make_unique<Timer>([] {});
    orphan->Enabled(true);
    EXPECT_TRUE(mailbox->Post([&](bool loop_ending) {
      ending = loop_ending;
      // What runs at the end finds the loop closed: timers leave it alone.
      EXPECT_FALSE(mailbox->alive());
    }));
  }).join();
  EXPECT_EQ(ending, true);
  EXPECT_FALSE(mailbox->alive());
  bool ran = false;
  EXPECT_FALSE(mailbox->Post([&](bool) { ran = true; }));
  EXPECT_FALSE(ran);
  // The timer outlived its loop: switching it and destroying it must not
  // touch the loop that is gone (AddressSanitizer would see it).
  orphan->Interval(20);
  orphan->Enabled(false);
  orphan->Enabled(true);
  orphan.reset();
}

// The real clock: only what can be seen without depending on how fast the
// machine is.
TEST(RealClock, TicksComeOnlyWhenDueAndSwitchingClocksKeepsTheRemainingTime) {
  // A thread of its own: its loop is new, so the timer is the loop's first
  // and no earlier test in this process has moved its clocks.
  std::thread([] {
    EventLoop& loop = EventLoop::ForThisThread();
    loop.UseRealClock();
    int ticks = 0;
    Timer timer([&] { ++ticks; });
    timer.Interval(60000);
    timer.Enabled(true);
    EXPECT_EQ(loop.RunDue(), 0);
    EXPECT_EQ(ticks, 0);
    const auto remaining = loop.TimeUntilNextTick();
    ASSERT_TRUE(remaining.has_value());
    // Due on the loop's millisecond grid: less than one more than asked.
    EXPECT_LT(*remaining, std::chrono::milliseconds(60001));
    EXPECT_GT(*remaining, std::chrono::milliseconds(50000));

    loop.UseManualClock();
    const auto manual_remaining = loop.TimeUntilNextTick();
    ASSERT_TRUE(manual_remaining.has_value());
    EXPECT_LE(*manual_remaining, *remaining);
    EXPECT_GT(*manual_remaining, std::chrono::milliseconds(50000));
    EXPECT_THROW(loop.RunFor(std::chrono::milliseconds(1)), Error);
    EXPECT_EQ(loop.RunDue(), 0) << "the manual clock is not run by RunDue";
    loop.Advance(60000);
    EXPECT_EQ(ticks, 1);
    timer.Enabled(false);
  }).join();
}

TEST(RealClock, RunForDeliversDueTicks) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseRealClock();
  int ticks = 0;
  Timer timer([&] { ++ticks; });
  timer.Interval(1);
  timer.Enabled(true);
  EXPECT_THROW(loop.Advance(1), Error);
  const auto began = std::chrono::steady_clock::now();
  loop.RunFor(std::chrono::milliseconds(20));
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  timer.Enabled(false);
  EXPECT_GE(ticks, 1);
  EXPECT_LE(ticks, 2 * (elapsed_ms + 1)) << "no more than one tick per interval, with one catch-up";
  loop.UseManualClock();
}

// The grid runs through the first real-clock tick a loop is asked for: a
// timer alone on its thread (a control playing by itself) keeps its exact
// times, and so does every tick after it.
TEST(RealClock, TheFirstTimerOfALoopKeepsItsExactTimes) {
  using std::chrono::milliseconds;
  EventLoop::Duration before{};
  EventLoop::Duration after{};
  std::vector<EventLoop::Duration> due;
  std::thread fresh([&] {
    EventLoop& loop = EventLoop::ForThisThread();  // this thread's own, new loop
    Timer timer([&] { due.push_back(loop.Now()); });
    timer.Interval(2);
    before = loop.Now();
    timer.Enabled(true);
    after = loop.Now();
    while (due.size() < 3) {
      loop.RunDue();
      if (auto until = loop.TimeUntilNextTick()) std::this_thread::sleep_for(*until);
    }
    timer.Enabled(false);
  });
  fresh.join();
  ASSERT_EQ(due.size(), 3u);
  EXPECT_GE(due[0], before + milliseconds(2));
  // Due when asked (between before and after, two milliseconds on), or, run
  // more than an interval late on a busy machine, counted again from a point
  // of the grid that runs through that time: never a grid of its own.
  const EventLoop::Duration off_grid = (due[0] - (before + milliseconds(2))) % milliseconds(1);
  EXPECT_LE(off_grid, after - before) << "moved onto a grid it did not start";
  // Each next one two milliseconds on, or (run late on a busy machine) later
  // on the same grid.
  for (std::size_t k = 1; k < due.size(); ++k) {
    EXPECT_GE(due[k], due[k - 1] + milliseconds(2)) << "tick " << k;
    EXPECT_EQ((due[k] - due[0]) % milliseconds(1), EventLoop::Duration{0}) << "tick " << k << " left the grid";
  }
}

// Real-clock ticks fall due on one millisecond grid of the loop's clock, so
// that timers armed at scattered moments are served together: each tick is
// due at the first point of the grid at or after the time asked for (never
// earlier), whether armed between ticks, re-armed from a tick or left to
// repeat; a tick run more than an interval late is counted again from the
// grid's point before it ran.
TEST(RealClock, TicksFallDueOnOneMillisecondGridAndNeverEarly) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseRealClock();
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  // The loop's clock from outside: Now() inside a tick is when it was due.
  const auto epoch = steady_clock::now() - loop.Now();
  struct Seen {
    EventLoop::Duration asked;     // armed (or last due) + interval
    EventLoop::Duration interval;
    EventLoop::Duration due;       // Now() inside the tick
    EventLoop::Duration ran;       // the loop's clock when it ran
  };
  std::vector<Seen> seen;
  EventLoop::Duration armed{};
  const auto tick = [&](int interval_ms) {
    seen.push_back({armed + milliseconds(interval_ms), milliseconds(interval_ms), loop.Now(),
                    std::chrono::duration_cast<EventLoop::Duration>(steady_clock::now() - epoch)});
    armed = loop.Now();
  };
  const auto run_until = [&](std::size_t count) {
    while (seen.size() < count) {
      loop.RunDue();
      if (auto until = loop.TimeUntilNextTick()) std::this_thread::sleep_for(*until);
    }
  };
  // Re-armed from its own tick, with another interval each time.
  Timer* self = nullptr;
  Timer rearming([&] {
    tick(self->Interval());
    self->Interval(self->Interval() == 3 ? 2 : 3);
  });
  self = &rearming;
  rearming.Interval(3);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::this_thread::sleep_for(std::chrono::microseconds(170 * attempt + 90));
    armed = loop.Now();
    rearming.Enabled(true);
    run_until(3u * (attempt + 1));
    rearming.Enabled(false);
  }
  // Left to repeat; its first tick runs late.
  Timer repeating([&] { tick(2); });
  repeating.Interval(2);
  std::this_thread::sleep_for(std::chrono::microseconds(330));
  armed = loop.Now();
  repeating.Enabled(true);
  std::this_thread::sleep_for(milliseconds(8));
  ASSERT_EQ(loop.RunDue(), 1);
  run_until(seen.size() + 3);
  repeating.Enabled(false);

  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    EXPECT_EQ((s.due - seen[0].due) % milliseconds(1), EventLoop::Duration{0}) << "tick " << i << " is due off the grid";
    EXPECT_GE(s.due, s.asked) << "tick " << i << " came early";
    EXPECT_LE(s.due, s.ran) << "tick " << i;
    // Unless it ran late enough to be counted again from then (a busy machine).
    if (s.ran - s.asked <= s.interval) {
      EXPECT_LT(s.due, s.asked + milliseconds(1)) << "tick " << i << " was moved more than the grid asks";
    }
  }
  loop.UseManualClock();
}

// A timer that stops itself in its tick leaves its place at the front of the
// armed list; the loop must read the next due time past it, so a far timer
// does not fire because a gone one was due.
TEST(RealClock, ATimerThatStopsItselfLeavesNoEarlyTickBehind) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseRealClock();
  int near_ticks = 0;
  int far_ticks = 0;
  Timer* near_self = nullptr;
  Timer near([&] {
    ++near_ticks;
    near_self->Enabled(false);
  });
  near_self = &near;
  Timer far([&] { ++far_ticks; });
  far.Interval(60000);
  near.Interval(3);
  far.Enabled(true);
  near.Enabled(true);
  // Until the near tick came (a busy machine may be slow), then 20 ms more.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (near_ticks == 0 && std::chrono::steady_clock::now() < give_up) {
    loop.RunDue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < end) {
    loop.RunDue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(near_ticks, 1);
  EXPECT_EQ(far_ticks, 0) << "a tick a minute away came at once";
  const auto until = loop.TimeUntilNextTick();
  ASSERT_TRUE(until.has_value());
  EXPECT_GT(*until, std::chrono::milliseconds(50000));
  far.Enabled(false);
  loop.UseManualClock();
}

}  // namespace
}  // namespace velmora::test
