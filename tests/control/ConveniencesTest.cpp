// What a QMovie or GdkPixbufAnimation user expects, on the manual clock:
// browser timing, a speed factor, the file's loop count with its finished
// call, loading from memory, and the outcome of the last load. Each is off by
// default, and then playback is exactly the file's.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "control/Kestrix.h"
#include "platform/EventLoop.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

// Frames of one colour each (red, green, blue in turn) with these delays, and
// a NETSCAPE block when `loops` is given.
Bytes Animation(const std::vector<int>& delays_cs, std::optional<int> loops = std::nullopt) {
  GifBuilder gif(2, 2);
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  // No block and a block with count 0 are different files: the first plays once when loop counts
  // are honoured, the second forever.
  if (loops) gif.Netscape(*loops);
  for (std::size_t n = 0; n < delays_cs.size(); ++n) {
    // The colour index runs 0, 1, 2 and starts over, so neighbouring frames differ and white is
    // never drawn.
    gif.Gce({.delay_cs = delays_cs[n]}).Image({.width = 2, .height = 2, .indices = Fill(4, static_cast<std::uint8_t>(n % 3))});
  }
  return gif.Trailer().Bytes();
}

// Notes when each frame came on show (manual clock, ms since the load).
class FrameLog : public HostLink {
 public:
  void Present(const DisplayView& display) override {
    // Frame number 0 means that no frame is on show, so such presentations are left out of the
    // log.
    if (!control || control->CurrentFrameNumber() == 0) return;
    frames.push_back(control->CurrentFrameNumber());
    at_ms.push_back(EventLoop::ForThisThread().NowMs() - start_ms);
    // A display without width has no corner to read. It logs 0 so that the three lists keep the
    // same length.
    corner.push_back(display.width > 0 ? display.at(0, 0) : 0);
  }
  Kestrix* control = nullptr;
  std::int64_t start_ms = 0;
  std::vector<std::int32_t> frames;
  std::vector<std::int64_t> at_ms;
  std::vector<Color> corner;
};

class Conveniences : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.UseManualClock();
    // The host is built before the control, since the control takes its address, so the pointer
    // back can only be set here.
    host.control = &control;
  }
  // The loop is shared by the whole thread, and a timer left running would tick on into later
  // tests.
  void TearDown() override { control.StopAnimate(false, false); }
  void Load(const Bytes& bytes) {
    // Taken before the load, so that anything presented during LoadFile is timed as well.
    host.start_ms = loop.NowMs();
    control.LoadFile(folder.Write("animation.gif", bytes).string(), false);
  }
  // The gaps between the first `count` frames shown.
  std::vector<std::int64_t> Gaps(std::size_t count) {
    // Stops early when the loop has no tick left. The list is then shorter than asked for and the
    // comparison in the test fails instead of hanging.
    while (host.at_ms.size() < count && loop.AdvanceToNextTick()) {
    }
    std::vector<std::int64_t> gaps;
    for (std::size_t n = 1; n < std::min(count, host.at_ms.size()); ++n) gaps.push_back(host.at_ms[n] - host.at_ms[n - 1]);
    return gaps;
  }

  EventLoop& loop = EventLoop::ForThisThread();
  TempFolder folder{"velmora-conveniences"};
  FrameLog host;
  Kestrix control{&host};
};

TEST_F(Conveniences, BrowserTimingShowsShortDelaysAtAHundredMilliseconds) {
  // 0 cs (the control's 1 ms), 1 cs = 10 ms, 2 cs = 20 ms, 5 cs = 50 ms.
  const Bytes gif = Animation({0, 1, 2, 5});
  EXPECT_FALSE(control.BrowserTiming());
  Load(gif);
  // Four delays need five presentations: the fifth is the wrap to frame 1, which ends the last
  // frame's delay.
  EXPECT_EQ(Gaps(5), (std::vector<std::int64_t>{1, 10, 20, 50})) << "off by default: the file's own delays";

  control.BrowserTiming(true);
  // Assigning a new log empties the old one but keeps the object's address, which the control
  // still holds. It also clears the pointer to the control, so that is set again.
  host = FrameLog{};
  host.control = &control;
  Load(gif);
  // Only 1 and 10 ms are raised to 100. The 20 ms delay is already left alone.
  EXPECT_EQ(Gaps(5), (std::vector<std::int64_t>{100, 100, 20, 50}));
}

TEST_F(Conveniences, TheSpeedFactorDividesEveryDelay) {
  const Bytes gif = Animation({20, 30, 1});
  struct Case {
    double factor;
    std::vector<std::int64_t> gaps;
  };
  // The delays are 200, 300 and 10 ms. Factor 2 gives 100, 150 and 5. At factor 100 the last one
  // would be 0.1 ms and is held at 1 ms.
  for (const Case& c : {Case{1.0, {200, 300, 10}}, Case{2.0, {100, 150, 5}}, Case{0.5, {400, 600, 20}},
                        Case{100.0, {2, 3, 1}}, Case{0.01, {20000, 30000, 1000}}}) {
    SCOPED_TRACE(c.factor);
    control.Speed(c.factor);
    EXPECT_EQ(control.Speed(), c.factor);
    host = FrameLog{};
    host.control = &control;
    Load(gif);
    EXPECT_EQ(Gaps(4), c.gaps);
  }
  // Values just outside the accepted ends, 0.01 and 100, and NaN, for which every ordered
  // comparison is false.
  for (double refused : {0.0, -1.0, 0.009, 100.5, std::nan("")}) {
    EXPECT_THROW(control.Speed(refused), Error) << refused;
  }
  // The last factor accepted in the loop above was 0.01.
  EXPECT_EQ(control.Speed(), 0.01) << "a refused factor changes nothing";
}

TEST_F(Conveniences, TheLoopCountEndsPlaybackOnTheLastFrameAndSaysFinished) {
  struct Case {
    std::optional<int> loops;
    int cycles;  // -1: forever
  };
  // The count is of repeats, so a count of 3 plays 4 cycles, which is 12 frames here. Without a
  // block the file plays once.
  for (const Case& c : {Case{std::nullopt, 1}, Case{1, 2}, Case{3, 4}, Case{0, -1}}) {
    SCOPED_TRACE(c.loops ? std::to_string(*c.loops) : "no loop block");
    int finished = 0;
    // The callback refers to this round's counter, so each round installs its own.
    control.OnFinished([&] { ++finished; });
    control.HonourLoopCount(true);
    host = FrameLog{};
    host.control = &control;
    Load(Animation({10, 10, 10}, c.loops));
    EXPECT_EQ(control.LoopCount(), c.loops);
    // The longest finite case shows 12 frames, well within 60 ticks. The bound is what ends the
    // endless case.
    for (int tick = 0; tick < 60 && loop.AdvanceToNextTick(); ++tick) {
    }
    if (c.cycles < 0) {
      EXPECT_TRUE(control.TimerStatus()) << "loop count 0 plays forever";
      EXPECT_EQ(finished, 0);
      continue;
    }
    EXPECT_FALSE(control.TimerStatus());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(host.frames.size(), static_cast<std::size_t>(3 * c.cycles)) << "frames shown";
    EXPECT_EQ(control.CurrentFrameNumber(), 3) << "stops on the last frame";
    // Restarting plays the file's cycles again.
    control.RestartAnimate();
    for (int tick = 0; tick < 60 && loop.AdvanceToNextTick(); ++tick) {
    }
    EXPECT_EQ(finished, 2);
    // The log was not emptied before the restart, so it holds both runs: 24 frames for a count of
    // 3.
    EXPECT_EQ(host.frames.size(), static_cast<std::size_t>(6 * c.cycles));
  }

  // Off (the default): the loop count is not looked at and playback goes on.
  control.HonourLoopCount(false);
  int finished = 0;
  control.OnFinished([&] { ++finished; });
  // If the count were honoured, playback would end after 2 cycles, or 4 frames. Twenty ticks go
  // well past that.
  Load(Animation({10, 10}, 1));
  for (int tick = 0; tick < 20; ++tick) loop.AdvanceToNextTick();
  EXPECT_TRUE(control.TimerStatus());
  EXPECT_EQ(finished, 0);
}

TEST_F(Conveniences, DataInMemoryPlaysAsTheSameFileAndLeavesNothingBehind) {
  const Bytes gif = Animation({10, 20, 30}, 2);
  Load(gif);
  // Called only to play seven frames: two cycles of three and one more after the second wrap.
  Gaps(7);
  // Copies, because this control is not stopped and its log can keep growing while the second
  // control plays on the same loop.
  const std::vector<std::int32_t> frames = host.frames;
  const std::vector<std::int64_t> at_ms = host.at_ms;
  const std::vector<Color> corners = host.corner;

  // A fresh control (a control's timer keeps its interval across loads).
  FrameLog memory_host;
  Kestrix memory(&memory_host);
  memory_host.control = &memory;
  TempFolder temp("velmora-tmpdir");
  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", temp.str().c_str(), 1);
  memory_host.start_ms = loop.NowMs();
  memory.LoadData(gif, false);
  // A variable that was not set before is removed again, not left behind as an empty one.
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(temp.Entries(), std::vector<std::string>{}) << "the data's file is gone after the load";
  EXPECT_EQ(memory.LastLoad().kind, Kestrix::LoadOutcome::Kind::Frames);
  EXPECT_EQ(memory.LastLoad().frames, 3);
  EXPECT_EQ(memory.LoopCount(), 2) << "read from the data";
  // Counts the second host's presentations and not the ticks, since a tick may belong to the first
  // control.
  while (memory_host.at_ms.size() < 7 && loop.AdvanceToNextTick()) {
  }
  memory.StopAnimate(false, false);
  EXPECT_EQ(memory_host.frames, frames);
  EXPECT_EQ(memory_host.at_ms, at_ms);
  EXPECT_EQ(memory_host.corner, corners);
}

TEST_F(Conveniences, TheLastLoadSaysWhyItShowedNothing) {
  using Kind = Kestrix::LoadOutcome::Kind;
  EXPECT_EQ(control.LastLoad().kind, Kind::Nothing);
  // A well-formed file with a palette and a trailer but no image between them, for the NoImage
  // case.
  const Bytes no_image = GifBuilder(2, 2).GlobalPalette({{0, 0, 0}, {1, 1, 1}}).Trailer().Bytes();
  const std::string text = "not a picture";
  struct Case {
    std::string name;
    std::string path;
    Kind kind;
    std::int32_t frames;
    std::string reason;
  };
  // Opening a pipe that has no writer normally blocks, so a load that opened it before checking
  // the kind of file could hang here.
  const std::string fifo = (folder / "pipe.gif").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<Case> cases = {
      {"pipe", fifo, Kind::NotFound, 0, "not a normal file"},
      {"hidden", folder.Write(".hidden.gif", Animation({10})).string(), Kind::NotFound, 0, "not a normal file"},
      {"missing", (folder / "missing.gif").string(), Kind::NotFound, 0, std::strerror(ENOENT)},
      {"folder", folder.str(), Kind::NotReadable, 0, std::strerror(EISDIR)},
      {"text", folder.Write("text.gif", Bytes(text.begin(), text.end())).string(), Kind::NotAGif, 0, ""},
      {"no image", folder.Write("empty.gif", no_image).string(), Kind::NoImage, 0, ""},
      {"frames", folder.Write("two.gif", Animation({10, 10})).string(), Kind::Frames, 2, ""},
  };
  // All cases go through one control, so each load has to replace the outcome, the reason and the
  // frame count of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control.LoadFile(c.path, true);
    EXPECT_EQ(control.LastLoad().kind, c.kind);
    EXPECT_EQ(control.LastLoad().frames, c.frames);
    EXPECT_EQ(control.LastLoad().reason, c.reason);
    EXPECT_EQ(control.FrameCount(), c.frames);
  }
  control.LoadData(Bytes(text.begin(), text.end()), true);
  EXPECT_EQ(control.LastLoad().kind, Kind::NotAGif);
  // An empty path brings the outcome back to Nothing, as on a new control, and does not keep the
  // NotAGif from the load before.
  control.LoadFile("", true);
  EXPECT_EQ(control.LastLoad().kind, Kind::Nothing);
}

}  // namespace
}  // namespace velmora::test
