// The loop as a host's own event loop sees it: the tick descriptor is
// readable exactly while a tick is due, and watchers hear every change of the
// earliest due tick. Real-clock checks allow generous slack for a busy machine
// but none that would let a wrong answer pass.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/os/Timer.h"

namespace velmora::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool Readable(int fd, int wait_ms) {
  pollfd watch{fd, POLLIN, 0};
  return ::poll(&watch, 1, wait_ms) == 1 && (watch.revents & POLLIN);
}

std::int64_t MsSince(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

TEST(TickDescriptor, IsReadableExactlyWhileATickIsDue) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseRealClock();
  const int fd = loop.TickDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(loop.TickDescriptor(), fd) << "one descriptor per loop";
  EXPECT_FALSE(Readable(fd, 0)) << "no timer armed";

  int ticks = 0;
  Timer timer([&] { ++ticks; });
  timer.Interval(40);
  const auto armed = steady_clock::now();
  timer.Enabled(true);
  EXPECT_FALSE(Readable(fd, 0)) << "armed, not yet due";
  ASSERT_TRUE(Readable(fd, 2000));
  EXPECT_GE(MsSince(armed), 39) << "readable before the tick was due";
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(Readable(fd, 0)) << "RunDue takes the readability back";
  ASSERT_TRUE(Readable(fd, 2000)) << "set again for the next tick";
  EXPECT_GE(MsSince(armed), 79);

  // Nothing wakes a host while no timer is armed: the descriptor stays quiet.
  timer.Enabled(false);
  EXPECT_FALSE(Readable(fd, 120));
  timer.Enabled(true);
  loop.UseManualClock();
  EXPECT_FALSE(Readable(fd, 80)) << "the manual clock never makes it readable";
  loop.UseRealClock();
  EXPECT_TRUE(Readable(fd, 2000));
  timer.Enabled(false);
  loop.UseManualClock();
}

TEST(TickDescriptor, WatchersHearEveryChangeOfTheEarliestTickOutsideTicks) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseManualClock();
  std::vector<std::optional<std::int64_t>> heard;  // TimeUntilNextTick at each call, in ms
  bool in_tick = false;
  bool called_in_tick = false;
  const EventLoop::WatchId id = loop.OnNextTickChanged([&] {
    if (in_tick) called_in_tick = true;
    const auto until = loop.TimeUntilNextTick();
    heard.push_back(until ? std::optional(std::chrono::duration_cast<milliseconds>(*until).count()) : std::nullopt);
  });
  Timer slow([] {});
  slow.Interval(500);
  Timer fast([&] {
    in_tick = true;
    slow.Interval(50);  // two changes inside one tick: one call after it
    slow.Interval(60);
    in_tick = false;
  });
  fast.Interval(100);

  fast.Enabled(true);
  slow.Enabled(true);  // later than the earliest: nothing changes
  EXPECT_EQ(heard, (std::vector<std::optional<std::int64_t>>{100}));
  loop.Advance(100);
  EXPECT_FALSE(called_in_tick);
  EXPECT_EQ(heard, (std::vector<std::optional<std::int64_t>>{100, 60}));
  slow.Enabled(false);
  fast.Enabled(false);
  EXPECT_EQ(heard, (std::vector<std::optional<std::int64_t>>{100, 60, 100, std::nullopt}));

  loop.StopWatching(id);
  fast.Enabled(true);
  fast.Enabled(false);
  EXPECT_EQ(heard.size(), 4u) << "no calls after StopWatching";
}

TEST(TickDescriptor, AWatcherMayStopAnotherFromItsCall) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseManualClock();
  int second_calls = 0;
  EventLoop::WatchId second = 0;
  const EventLoop::WatchId first = loop.OnNextTickChanged([&] { loop.StopWatching(second); });
  second = loop.OnNextTickChanged([&] { ++second_calls; });
  Timer timer([] {});
  timer.Enabled(true);
  timer.Enabled(false);
  EXPECT_EQ(second_calls, 0);
  loop.StopWatching(first);
}

// A watcher called between the ticks of one wake-up (the earliest due tick
// moved on to another one already due) finds the descriptor set for it:
// readable while a tick is still due, quiet once the next lies ahead.
TEST(TickDescriptor, AWatcherBetweenTheTicksOfOneWakeUpFindsTheDescriptorUpToDate) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseRealClock();
  const int fd = loop.TickDescriptor();
  Timer first([] {});
  Timer second([] {});
  first.Interval(10);
  second.Interval(10);
  first.Enabled(true);
  std::this_thread::sleep_for(std::chrono::microseconds(1200));
  second.Enabled(true);  // due at a later point of the grid
  int due_calls = 0;
  const EventLoop::WatchId id = loop.OnNextTickChanged([&] {
    const auto until = loop.TimeUntilNextTick();
    if (!until) return;
    if (*until == EventLoop::Duration{0}) {
      ++due_calls;
      EXPECT_TRUE(Readable(fd, 0)) << "a tick is due and the descriptor is quiet";
    } else if (*until > milliseconds(2)) {
      EXPECT_FALSE(Readable(fd, 0)) << "readable while the next tick lies ahead";
    }
  });
  std::this_thread::sleep_for(milliseconds(15));  // both are due
  EXPECT_EQ(loop.RunDue(), 2);
  // After the first tick the second is due (and on a busy machine, waking
  // just as the first falls due again, so may that one be).
  EXPECT_GE(due_calls, 1) << "no watcher call while a tick was due";
  loop.StopWatching(id);
  first.Enabled(false);
  second.Enabled(false);
  loop.UseManualClock();
}

// On the real clock a late tick does not push the ones after it: the next is
// due one interval after the late one was due, not one interval after it ran.
TEST(TickDescriptor, ALateTickLeavesTheNextOneWhereItWasDue) {
  EventLoop& loop = EventLoop::ForThisThread();
  loop.UseRealClock();
  Timer timer([] {});
  timer.Interval(100);
  timer.Enabled(true);
  const auto due = steady_clock::now() + loop.TimeUntilNextTick().value();
  std::this_thread::sleep_until(due + milliseconds(50));
  const auto late = std::chrono::duration_cast<milliseconds>(steady_clock::now() - due).count();
  ASSERT_EQ(loop.RunDue(), 1);
  const auto next = std::chrono::duration_cast<milliseconds>(loop.TimeUntilNextTick().value()).count();
  timer.Enabled(false);
  loop.UseManualClock();
  if (late >= 90) GTEST_SKIP() << "the machine woke " << late << " ms late: too busy to tell";
  EXPECT_LE(next, 100 - late + 5) << "the tick ran " << late << " ms late";
}

}  // namespace
}  // namespace velmora::test
