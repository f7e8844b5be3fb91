// The control on the real clock, driven the way a toolkit host drives it:
// sleeping in poll on the loop's tick descriptor and calling RunDue when it is
// readable. Frames must keep the delays of the file, late ticks must not push
// the frames after them, and a pending stop must not hurry the cycle's end.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "control/Kestrix.h"
#include "platform/EventLoop.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Frames of one pixel in turn red, green, blue ..., with these delays.
Bytes Animation(const std::vector<int>& delays_cs) {
  GifBuilder gif(2, 2);
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  for (std::size_t n = 0; n < delays_cs.size(); ++n) {
    gif.Gce({.delay_cs = delays_cs[n]}).Image({.width = 2, .height = 2, .indices = Fill(4, static_cast<std::uint8_t>(n % 4))});
  }
  return gif.Trailer().Bytes();
}

// Notes the frame number and time of every present that shows a new frame.
class TimedHost : public HostLink {
 public:
  void Present(const DisplayView&) override {
    if (!control) return;
    const std::int32_t frame = control->CurrentFrameNumber();
    if (frame != 0 && (frames.empty() || frames.back() != frame)) {
      frames.push_back(frame);
      times.push_back(steady_clock::now());
    }
  }
  Kestrix* control = nullptr;
  std::vector<std::int32_t> frames;
  std::vector<steady_clock::time_point> times;
};

// Runs the loop as a host would until `done` or the time limit.
template <typename Done>
bool RunUntil(EventLoop& loop, Done done, milliseconds limit = milliseconds(3000)) {
  const auto end = steady_clock::now() + limit;
  const int fd = loop.TickDescriptor();
  while (!done()) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left)) == 1) loop.RunDue();
  }
  return true;
}

class RealClock : public ::testing::Test {
 protected:
  void SetUp() override { loop.UseRealClock(); }
  void TearDown() override { loop.UseManualClock(); }
  EventLoop& loop = EventLoop::ForThisThread();
  TempFolder folder{"velmora-realclock"};
};

TEST_F(RealClock, APendingStopKeepsTheFramesAtTheirDelays) {
  const auto file = folder.Write("three.gif", Animation({20, 30, 40}));
  TimedHost host;
  Kestrix control(&host);
  host.control = &control;
  control.LoadFile(file.string(), false);
  ASSERT_TRUE(RunUntil(loop, [&] { return !host.frames.empty(); }));
  control.StopAnimate(true, false);
  ASSERT_TRUE(RunUntil(loop, [&] { return !control.TimerStatus(); })) << "the cycle never ended";
  ASSERT_EQ(host.frames, (std::vector<std::int32_t>{1, 2, 3, 1}));
  // Each tick is due a whole delay after the one before it, but a present
  // that wakes late shortens the gap after it by as much: a busy machine
  // moves single gaps by tens of milliseconds. A hurried cycle end shows
  // frames for about 1 ms, far below three quarters of any delay.
  const int delays[] = {200, 300, 400};
  for (int n = 0; n < 3; ++n) {
    const auto gap = std::chrono::duration_cast<milliseconds>(host.times[n + 1] - host.times[n]).count();
    EXPECT_GE(gap, delays[n] * 3 / 4) << "frame " << n + 1 << " was shown for " << gap << " ms";
    EXPECT_LE(gap, delays[n] + 150) << "frame " << n + 1 << " was shown for " << gap << " ms";
  }
}

TEST_F(RealClock, ALateFrameLeavesTheNextOneWhereItWasDue) {
  const auto file = folder.Write("two.gif", Animation({10, 10}));
  TimedHost host;
  Kestrix control(&host);
  host.control = &control;
  control.LoadFile(file.string(), false);
  ASSERT_TRUE(RunUntil(loop, [&] { return !host.frames.empty(); }));
  // Frame 2 is due 100 ms after frame 1; it runs 50 ms late.
  const auto due = steady_clock::now() + loop.TimeUntilNextTick().value();
  std::this_thread::sleep_until(due + milliseconds(50));
  const auto late = std::chrono::duration_cast<milliseconds>(steady_clock::now() - due).count();
  ASSERT_EQ(loop.RunDue(), 1);
  ASSERT_EQ(control.CurrentFrameNumber(), 2);
  const auto next = std::chrono::duration_cast<milliseconds>(loop.TimeUntilNextTick().value()).count();
  control.StopAnimate(false, false);
  if (late >= 90) GTEST_SKIP() << "the machine woke " << late << " ms late: too busy to tell";
  EXPECT_LE(next, 100 - late + 5) << "frame 2 ran " << late << " ms late, frame 1 is due in " << next << " ms";
  EXPECT_GE(next, 100 - late - 30);
}

}  // namespace
}  // namespace velmora::test
