// LoadFile: its end states by case, the extent it sets and the surfaces it
// sizes, on GIF files built in the test.
#include <functional>
#include <utility>

#include "tests/control/ControlFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

// Indices 2 to 5 are red, green, blue and yellow, the colours Animation cycles through; the
// expected grids name them by letter, such as 'R' for frame 1.
const std::vector<Rgb> kPalette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

// A 3 x 2 animation whose frame k is filled with palette colour 2 + k.
Bytes Animation(const std::vector<int>& delays_cs) {
  GifBuilder gif(3, 2);
  gif.GlobalPalette(kPalette).Netscape();
  for (std::size_t k = 0; k < delays_cs.size(); ++k) {
    // Delays are given in hundredths of a second while the timer counts milliseconds, so a 20 here
    // is expected as an interval of 200.
    gif.Gce({.delay_cs = delays_cs[k]});
    // Six indices fill the 3 x 2 frame. The remainder keeps the index within 2 to 5, so a fifth
    // frame (k = 4) would be red again.
    gif.Image({.width = 3, .height = 2, .indices = Bytes(6, static_cast<std::uint8_t>(2 + k % 4))});
  }
  return gif.Trailer().Bytes();
}

class LoadFile : public ManualClockTest {
 protected:
  Kestrix::Children& c() { return Inside(control); }
  std::string Write(const std::string& name, const Bytes& bytes) { return folder.Write(name, bytes).string(); }

  TempFolder folder{"velmora-load"};
  // Declared before the control, which is given its address: the host is built first and destroyed
  // last.
  RecordingHost host;
  Kestrix control{&host};
};

// Every row loads into a fresh control that is already playing another animation of 4 x 4 pixels.
// That makes leftovers visible: an old size, an old frame number or a pending flag that survives
// the load fails the row.
TEST_F(LoadFile, EndStatesByCase) {
  const std::string one = Write("one.gif", Animation({50}));
  const std::string three = Write("three.gif", Animation({20, 30, 40}));
  // The bytes after the signature describe a 3 x 2 screen, but the signature is in lower case, and
  // its row expects the file to be turned down like a missing one.
  const std::string not_gif = Write("not.gif", Bytes{'g', 'i', 'f', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0, ';'});
  struct Case {
    std::string name;
    bool do_not_start;
    bool want_running;
    std::int32_t want_frames;
    std::int32_t want_current;  // -1: unchanged from before the call
    bool want_frame1_shown;
    bool want_resized;
  };
  // A one-frame file ends stopped on frame 1 whatever DoNotStart says. Three frames that are
  // started end at frame 0, because frame 1 is left to the first tick.
  const Case cases[] = {
      {"", false, false, 0, -1, false, false},
      {"   ", false, false, 0, -1, false, false},
      {folder.str() + "/missing.gif", false, false, 0, -1, false, false},
      {not_gif, false, false, 0, -1, false, false},
      {one, false, false, 1, 1, true, true},
      {one, true, false, 1, 1, true, true},
      {three, false, true, 3, 0, false, true},
      {three, true, false, 3, 1, true, true},
  };
  for (const Case& k : cases) {
    RecordingHost case_host;
    Kestrix k_control(&case_host);
    // Something on show and a pending stop before the call.
    InstallFrames(k_control, 4, 4, {{{"RRRR"}}, {{"GGGG"}}});
    // Two steps put CurrentFrame at 2, the value that -1 in the table stands for. RestartAnimate
    // has to come before FinishCycleFast, which leaves a stopped control stopped.
    k_control.NextFrame();
    k_control.NextFrame();
    k_control.RestartAnimate();
    k_control.FinishCycleFast();
    // The setup has already shown frames, so the checks count from here.
    const std::size_t shown_before = case_host.shown.size();

    k_control.LoadFile(k.name, k.do_not_start);
    const auto& kc = Inside(k_control);
    const std::string what = "'" + k.name + "' DoNotStart " + (k.do_not_start ? "True" : "False");
    EXPECT_EQ(k_control.TimerStatus(), k.want_running) << what;
    EXPECT_FALSE(kc.StopPending) << what;
    EXPECT_FALSE(kc.FastPending) << what;
    EXPECT_EQ(k_control.FrameCount(), k.want_frames) << what;
    EXPECT_EQ(kc.CurrentFrame, k.want_current == -1 ? 2 : k.want_current) << what;
    // Frame 1 at once; a load that plays nothing shows the cleared display;
    // a started animation shows nothing new until its first tick.
    const bool presents = k.want_frame1_shown || !k.want_running;
    // For three.gif started, want_frame1_shown is false and want_running is true, so presents is
    // false and the count must not move. The other rows add exactly one image.
    ASSERT_EQ(case_host.shown.size(), shown_before + (presents ? 1 : 0)) << what;
    if (k.want_frame1_shown) {
      EXPECT_EQ(case_host.shown.back(), Blank(3, 2, 'R')) << what;
    } else if (presents) {
      EXPECT_EQ(case_host.shown.back(), Blank(4, 4)) << what;
    }
    if (!k.want_frame1_shown) {
      // The display was cleared (nothing refreshed yet).
      EXPECT_EQ(GridOf(kc.Picture7.image()), Blank(static_cast<int>(kc.Picture7.Width()),
                                                   static_cast<int>(kc.Picture7.Height())))
          << what;
    }
    // A load that yields no frames keeps the old 4 x 4 size; only a file that loads changes it to
    // 3 x 2.
    EXPECT_EQ(kc.Picture7.Width(), k.want_resized ? 3 : 4) << what;
    EXPECT_EQ(kc.Picture7.Height(), k.want_resized ? 2 : 4) << what;
    // A single frame has no successor to wait for, so its own 500 ms delay is not what ends up in
    // the timer.
    if (k.want_frames == 1) {
      EXPECT_EQ(kc.Timer1.Interval(), 1) << what;
    }
    // Frame 1 is on show, so the timer already holds its delay, 20 hundredths or 200 ms, ready for
    // a restart.
    if (k.want_frames == 3 && k.do_not_start) {
      EXPECT_EQ(kc.Timer1.Interval(), 200) << what;
    }
  }
}

// A pixel is 15 twips here, so 3 x 2 pixels give an extent of 45 x 30.
TEST_F(LoadFile, SizesTheControlAndTheWorkSurfacesToTheLogicalScreen) {
  control.LoadFile(Write("a.gif", Animation({10, 10})), true);
  EXPECT_EQ(control.ExtentWidthTwips(), 45);
  EXPECT_EQ(control.ExtentHeightTwips(), 30);
  // Told once, with the whole new extent, when the load is in place.
  ASSERT_EQ(host.extents.size(), 1u);
  EXPECT_EQ(host.extents.back(), std::make_pair(45.0, 30.0));
  for (const PictureSurface* work : {&c().Picture5, &c().Picture6, &c().Picture2, &c().Picture7}) {
    EXPECT_EQ(work->Width(), 3);
    EXPECT_EQ(work->Height(), 2);
  }
}

// The 10 ms before frame 1 belong to the start and not to any frame. Advancing 9 and then 1 pins
// the tick to that exact millisecond; frame 2 follows after frame 1's own 200 ms.
TEST_F(LoadFile, FirstLoadShowsFrameOneAfterTenMilliseconds) {
  control.LoadFile(Write("a.gif", Animation({20, 30})), false);
  const std::int64_t loaded_at = loop().NowMs();
  loop().Advance(9);
  EXPECT_TRUE(host.shown.empty());
  loop().Advance(1);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown_at_ms[0] - loaded_at, 10);
  loop().Advance(200);
  EXPECT_EQ(host.shown_at_ms[1] - host.shown_at_ms[0], 200);
  EXPECT_EQ(host.shown[1], Blank(3, 2, 'G'));
}

// Frame 1 was shown by the load itself, so the restart has no 10 ms lead-in: the wait is the full
// 200 ms, and the next image is frame 2.
TEST_F(LoadFile, RestartAfterDoNotStartShowsFrameTwoAfterFrameOnesDelay) {
  control.LoadFile(Write("a.gif", Animation({20, 30, 40})), true);
  control.RestartAnimate();
  loop().Advance(199);
  EXPECT_EQ(host.shown.size(), 1u);
  loop().Advance(1);
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_EQ(host.shown[1], Blank(3, 2, 'G'));
}

// The tab stays part of the name, so no such file is found and the frame count falls to 0.
// GifFileName still takes the name that was asked for, even though the load gave no frames.
TEST_F(LoadFile, NameIsTrimmedOfSpacesButNotOfTabs) {
  const std::string name = Write("a.gif", Animation({10, 10}));
  control.LoadFile("  " + name + "  ", true);
  EXPECT_EQ(c().GifFileName, name);
  EXPECT_EQ(control.FrameCount(), 2);
  control.LoadFile("\t" + name, true);
  EXPECT_EQ(c().GifFileName, "\t" + name);
  EXPECT_EQ(control.FrameCount(), 0);
}

// The first load leaves two frames and a timer interval behind. If the empty load kept either in
// use, RestartAnimate would start the timer or NextFrame would show a third image.
TEST_F(LoadFile, CommandsAfterAnEmptyLoadDoNothing) {
  control.LoadFile(Write("a.gif", Animation({10, 10})), true);
  control.LoadFile("", false);
  EXPECT_EQ(c().GifFileName, "");
  control.RestartAnimate();
  control.NextFrame();
  EXPECT_FALSE(control.TimerStatus());
  EXPECT_EQ(host.shown.size(), 2u) << "frame 1, then the cleared display; nothing after";
}

// A delay of 0 is raised to 1, so the timer gets an interval it can tick at.
TEST_F(LoadFile, ZeroDelayPlaysAtOneMillisecond) {
  control.LoadFile(Write("a.gif", Animation({0, 0})), true);
  EXPECT_EQ(c().Timer1.Interval(), 1);
}

// The screen asks for 65535 * 65535 = 4,294,836,225 pixels, which is beyond a signed 32-bit count,
// while the only image is 1 x 1 and keeps the file small. The load must throw before a surface of
// that size exists.
TEST_F(LoadFile, HugeLogicalScreenIsRefusedWithAnError) {
  Bytes bytes = GifBuilder(65535, 65535).GlobalPalette(kPalette).Gce({.delay_cs = 5}).Image({.width = 1, .height = 1, .indices = {2}}).Trailer().Bytes();
  try {
    control.LoadFile(Write("huge.gif", bytes), true);
    FAIL() << "a 65535 x 65535 display was made";
  } catch (const Error& error) {
    EXPECT_TRUE(error.Is(ErrorCode::OutOfMemory)) << error.number() << ": " << error.text();
  }
  // The display may have any size after the failed load as long as it is within the limit.
  EXPECT_LE(c().Picture7.Width() * c().Picture7.Height(), static_cast<double>(kMaxSurfacePixels));
  EXPECT_FALSE(control.TimerStatus());
}


// The C++ side of calls from inside a callback (the automation side has its
// table in tests/server): a host that loads another file, steps or unsites
// the control from its Present, during a load and during a timer step.
class ReentrantHost : public RecordingHost {
 public:
  void Present(const DisplayView& display) override {
    // Recording comes first, so the image that triggers the action is in shown before the action
    // can add more.
    RecordingHost::Present(display);
    // The action is taken out before it runs. Images shown by the action itself therefore don't
    // start it again, and an empty on_present proves that it ran.
    if (auto act = std::exchange(on_present, nullptr)) act();
  }
  std::function<void()> on_present;
};

// Six combinations: three calls made from Present, each while a load presents and while a timer
// tick presents. In each, the outer work must finish or give way without overwriting what the
// inner call asked for.
TEST(LoadFileReentry, CallsFromInsidePresentComeAfterTheLoadOrStepThatPresented) {
  // This test has no fixture, so it switches the thread's loop to the manual clock itself.
  EventLoop::ForThisThread().UseManualClock();
  TempFolder folder{"velmora-reentry"};
  const std::string three = folder.Write("three.gif", Animation({20, 30, 40})).string();
  const std::string two = folder.Write("two.gif", Animation({70, 80})).string();
  enum class Act { LoadOther, NextFrame, Unsite };
  for (const bool timer_step : {false, true}) {
    for (const Act act : {Act::LoadOther, Act::NextFrame, Act::Unsite}) {
      SCOPED_TRACE(std::string(timer_step ? "timer step, " : "load, ") +
                   (act == Act::LoadOther ? "LoadFile" : act == Act::NextFrame ? "NextFrame" : "Site(nullptr)"));
      ReentrantHost host;
      Kestrix control(&host);
      // The action holds references to the host's control and to act, which outlive it within one
      // pass of the loop.
      const auto arm = [&] {
        host.on_present = [&] {
          if (act == Act::LoadOther) control.LoadFile(two, false);
          if (act == Act::NextFrame) control.NextFrame();
          if (act == Act::Unsite) control.Site(nullptr);
        };
      };
      // The moment of arming picks the Present that is tested. In the timer case the action is
      // armed after the load and is spent on the first tick; in the other case DoNotStart is true,
      // because a started load of three frames presents nothing by itself.
      if (timer_step) {
        control.LoadFile(three, false);
        arm();
        EventLoop::ForThisThread().Advance(10);  // the first tick shows frame 1
      } else {
        arm();
        control.LoadFile(three, true);
      }
      EXPECT_EQ(host.on_present, nullptr) << "the host was not shown a frame";
      const Kestrix::Children& c = Inside(control);
      switch (act) {
        // two.gif is loaded to play, so it is running with no frame shown yet. A current frame of
        // 1 would mean that the outer load or step went on with the new frames.
        case Act::LoadOther:
          EXPECT_EQ(control.FrameCount(), 2);
          EXPECT_TRUE(control.TimerStatus());
          EXPECT_EQ(control.CurrentFrameNumber(), 0) << "the replaced load or step showed a frame of the new file";
          break;
        // The outer call shows frame 1 and the inner one frame 2, whose delay is 300 ms. An
        // interval of 200 would mean that the outer call set the timer last, with frame 1's delay.
        case Act::NextFrame:
          EXPECT_EQ(control.CurrentFrameNumber(), 2);
          EXPECT_EQ(c.Timer1.Interval(), 300) << "the timer is set for the frame shown last";
          break;
        // Once unsited, a further step must not reach the old host, so its count stays where it
        // is.
        case Act::Unsite: {
          const std::size_t shown = host.shown.size();
          control.NextFrame();
          EXPECT_EQ(host.shown.size(), shown);
          break;
        }
      }
      // All passes share this thread's loop, so a control that is still playing is stopped before
      // the next one starts.
      control.StopAnimate(false, false);
    }
  }
}

}  // namespace
}  // namespace velmora::test
