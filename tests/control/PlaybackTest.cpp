// Playback on the manual clock: the frame step, its disposal of the frame
// being replaced, the wrap, the one-frame rule and the playback commands.
#include "tests/control/ControlFixture.h"
#include "tests/support/Failures.h"

namespace velmora::test {
namespace {

class Playback : public ManualClockTest {
 protected:
  Kestrix::Children& c() { return Inside(control); }
  // With nothing shown yet, size() - 1 wraps to a huge index and at() throws, so a test that
  // expected an image fails instead of reading past the vector.
  std::vector<std::string> Shown() { return host.shown.at(host.shown.size() - 1); }
  // Starts the timer as a load with two or more frames does.
  void Play() { c().Timer1.Enabled(true); }

  // Must precede the control, which is built with its address and destroyed before it.
  RecordingHost host;
  Kestrix control{&host};
};

// Each frame's delay runs from its own showing to the next: 10 for the start, then 10 + 30 = 40,
// 40 + 50 = 90, 90 + 70 = 160 for the wrap to R, and 160 + 30 = 190 for G. The advance ends on
// that fifth step, so the timer is left holding G's 50.
TEST_F(Playback, FramesFollowAtTheirOwnDelaysAndWrap) {
  InstallFrames(control, 1, 1, {{{"R"}, 0, 0, 30}, {{"G"}, 0, 0, 50}, {{"B"}, 0, 0, 70}});
  const std::int64_t start = loop().NowMs();
  Play();
  loop().Advance(10 + 30 + 50 + 70 + 30);
  const std::vector<std::int64_t> want_at = {10, 40, 90, 160, 190};
  const std::vector<std::string> want_pixels = {"R", "G", "B", "R", "G"};
  ASSERT_EQ(host.shown.size(), want_at.size());
  for (std::size_t i = 0; i < want_at.size(); ++i) {
    EXPECT_EQ(host.shown_at_ms[i] - start, want_at[i]) << "step " << i;
    EXPECT_EQ(host.shown[i][0], want_pixels[i]) << "step " << i;
  }
  EXPECT_EQ(c().Timer1.Interval(), 50);
}

// Frame 2 puts GG at (1, 0) and frame 3 draws just one B at (0, 1), so columns 1 and 2 of the top
// row show what the disposal did: green left in place, white for background, or the red from frame
// 1.
TEST_F(Playback, DisposalOfThePreviousFrame) {
  struct Case {
    int disposal;
    std::vector<std::string> want;
  };
  // Values 4 to 6 are expected to behave like 0 and 1 and leave the frame standing.
  const Case cases[] = {
      {0, {"RGGR", "BRRR"}}, {1, {"RGGR", "BRRR"}}, {2, {"RWWR", "BRRR"}}, {3, {"RRRR", "BRRR"}},
      {4, {"RGGR", "BRRR"}}, {5, {"RGGR", "BRRR"}}, {6, {"RGGR", "BRRR"}},
  };
  for (const Case& k : cases) {
    RecordingHost case_host;
    Kestrix case_control(&case_host);
    InstallFrames(case_control, 4, 2,
                  {{{"RRRR", "RRRR"}}, {{"GG"}, 1, 0, 100, k.disposal}, {{"....", "B..."}}});
    case_control.NextFrame();
    case_control.NextFrame();
    // Disposal belongs to the step that replaces a frame, so at this point all rows of the table
    // still look the same.
    EXPECT_EQ(case_host.shown.back(), (std::vector<std::string>{"RGGR", "RRRR"}));
    case_control.NextFrame();
    EXPECT_EQ(case_host.shown.back(), k.want) << "disposal " << k.disposal;
  }
}

TEST_F(Playback, RestoreToBackgroundFillsExactlyTheFramesRectangle) {
  // Disposal 2 on a 2 x 3 frame at (1, 1): (1, 1) to (2, 3) take the
  // display's background colour as it is at the moment of the step.
  const std::vector<FrameSpec> frames = {{{"RRRR", "RRRR", "RRRR", "RRRR", "RRRR"}, 0, 0, 100, 1},
                                         {{"GG", "GG", "GG"}, 1, 1, 100, 2},
                                         {{"....", "....", "....", "....", "...."}}};
  InstallFrames(control, 4, 5, frames);
  control.NextFrame();
  control.NextFrame();
  // The colour changes while frame 2 is on show, so the coming disposal has to use cyan and not
  // the white in force when the frame was drawn.
  control.BackColor(Rgb(0, 255, 255));
  EXPECT_EQ(GridOf(c().Picture7.image()), Blank(4, 5, 'C')) << "BackColor repaints at once";
  control.NextFrame();  // frame 3 over the fill
  // BackColor has painted over frame 1's red as well, so the first fill can't be told from its
  // surroundings. A second cycle draws the red again and leaves the filled rectangle, columns 1 to
  // 2 and rows 1 to 3, standing out.
  control.NextFrame();  // frame 1: a cleared display, then frame 1
  control.NextFrame();  // frame 2
  control.NextFrame();  // frame 3 after frame 2's fill
  EXPECT_EQ(Shown(), (std::vector<std::string>{"RRRR", "RCCR", "RCCR", "RCCR", "RRRR"}));
}

TEST_F(Playback, FrameWithoutPictureDisposesOfNothing) {
  // A slot whose picture did not decode keeps the template's 129 x 105; its
  // disposal must not wipe or restore an area it never drew.
  for (const int disposal : {2, 3}) {
    RecordingHost case_host;
    Kestrix case_control(&case_host);
    InstallFrames(case_control, 3, 2, {{{"RGB", "BGR"}, 0, 0, 100, 1}, {{"K"}}, {{"...", "..."}}});
    // Slots count from 1, so this is the second frame. DrawStyle carries its disposal. At 129 x
    // 105 it is far larger than the 3 x 2 display, so wiping it would blank all of frame 1.
    PictureSurface& empty = Inside(case_control).Image1(2);
    empty.Picture(nullptr);
    empty.Width(129);
    empty.Height(105);
    empty.DrawStyle(disposal);
    // The third step is the one that disposes of the empty slot. Frame 3 is transparent, so the
    // result must be frame 1 untouched.
    for (int i = 0; i < 3; ++i) case_control.NextFrame();
    EXPECT_EQ(case_host.shown.back(), (std::vector<std::string>{"RGB", "BGR"})) << "disposal " << disposal;
  }
}

TEST_F(Playback, RestoreToPreviousPutsBackWhatWasUnderTheFrame) {
  // Frame 2 (disposal 3) covers part of frame 1; frame 3 is fully transparent,
  // so it shows what frame 2's disposal left: frame 1 alone.
  InstallFrames(control, 3, 2, {{{"RGB", "BGR"}, 0, 0, 100, 1},
                                {{"KW", "WK"}, 1, 0, 100, 3},
                                {{"...", "..."}, 0, 0, 100, 1}});
  control.NextFrame();
  // Drawing frame 2 covers columns 1 and 2, where frame 1 had GB over GR. Those four pixels have
  // to be kept before they are overwritten, as the next step puts them back.
  control.NextFrame();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"RKW", "BWK"}));
  control.NextFrame();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"RGB", "BGR"}));
}

TEST_F(Playback, RestoreToPreviousIsClippedToADisplayThatShrankMeanwhile) {
  InstallFrames(control, 4, 2, {{{"RGBR", "BGRB"}, 0, 0, 100, 1},
                                {{"KW", "WK"}, 2, 0, 100, 3},
                                {{"....", "...."}, 0, 0, 100, 1}});
  control.NextFrame();
  control.NextFrame();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"RGKW", "BGWK"}));
  // 45 x 30 twips make 3 x 2 pixels. The saved area spans columns 2 and 3, of which only column 2
  // still exists, so B and R come back there and the rest is dropped.
  control.SetExtent(3 * 15.0, 2 * 15.0);  // the saved area now reaches past the right edge
  control.NextFrame();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"RGB", "BGR"}));
}

TEST_F(Playback, RestoreToPreviousFramesOfEverySizeInARowOverTwoCycles) {
  // Each frame restores what the one before it covered, whether its area is
  // larger, smaller or elsewhere than the one kept before it.
  InstallFrames(control, 4, 3, {{{"RGBR", "BGRB", "RRGG"}, 0, 0, 100, 1},
                                {{"KW", "WK"}, 0, 0, 100, 3},
                                {{"W"}, 3, 2, 100, 3},
                                {{"KK", "KK", "KK"}, 2, 0, 100, 3},
                                {{"....", "....", "...."}, 0, 0, 100, 1}});
  const std::vector<std::vector<std::string>> want = {
      {"RGBR", "BGRB", "RRGG"}, {"KWBR", "WKRB", "RRGG"}, {"RGBR", "BGRB", "RRGW"},
      {"RGKK", "BGKK", "RRKK"}, {"RGBR", "BGRB", "RRGG"}};
  // The second cycle starts with areas kept during the first one, so a stale size or position
  // would show up here even if the first cycle came out right.
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (std::size_t frame = 0; frame < want.size(); ++frame) {
      control.NextFrame();
      EXPECT_EQ(Shown(), want[frame]) << "cycle " << cycle << ", frame " << frame + 1;
    }
  }
}

// The tags cover text, nothing at all, trailing and leading characters around a number, and a
// value too large for 32 bits. None may be read as a delay, not even in part: "12x" is not 12.
TEST_F(Playback, ADelayThatIsNotANumberFailsTheStepAndTheFrameQueryAlike) {
  for (const char* tag : {"x", "", "12x", " 12", "99999999999"}) {
    RecordingHost case_host;
    Kestrix case_control{&case_host};
    InstallFrames(case_control, 1, 1, {{{"R"}, 0, 0, 30}, {{"G"}, 0, 0, 50}});
    Inside(case_control).Image1(2).Tag(tag);
    // This step lands on frame 1, whose tag is still good, so the failure below belongs to frame 2
    // alone.
    case_control.NextFrame();
    EXPECT_EQ(case_control.Frame(1).delay_ms, 30) << tag;
    EXPECT_TRUE(FailsWith(ErrorCode::TypeMismatch, [&] { (void)case_control.Frame(2); })) << tag;
    // The image is presented before the delay is read, so the step throws with G already on show.
    EXPECT_TRUE(FailsWith(ErrorCode::TypeMismatch, [&] { case_control.NextFrame(); })) << tag;
    EXPECT_EQ(case_host.shown.back(), (std::vector<std::string>{"G"})) << "the frame shows first; " << tag;
  }
}

// Frame 1 is transparent in its right pixel. Over a cleared display that gives RW; if the wrap
// kept the last frame, it would give RG.
TEST_F(Playback, EveryCycleStartsFromAClearedDisplay) {
  InstallFrames(control, 2, 1, {{{"R."}, 0, 0, 40}, {{"GG"}, 0, 0, 60}});
  Play();
  // 110 ms reach exactly the third step, which is the wrap.
  loop().Advance(10 + 40 + 60);
  ASSERT_EQ(host.shown.size(), 3u);
  EXPECT_EQ(host.shown[0][0], "RW");
  EXPECT_EQ(host.shown[1][0], "GG");
  EXPECT_EQ(host.shown[2][0], "RW") << "frame 1 of the second cycle shows the last frame through";
  EXPECT_EQ(c().Timer1.Interval(), 40) << "the wrap takes frame 1's delay";
}

// The frame's 500 ms are not used: there is nothing to follow it, so each step turns the timer off
// and leaves 1 in it. A manual step wraps from frame 1 to frame 1 and still presents it.
TEST_F(Playback, OneFrameAnimationStopsAfterEveryStep) {
  InstallFrames(control, 1, 1, {{{"R"}, 0, 0, 500}});
  Play();
  loop().Advance(10);
  EXPECT_EQ(host.shown.size(), 1u);
  EXPECT_FALSE(control.TimerStatus());
  EXPECT_EQ(c().Timer1.Interval(), 1);
  control.NextFrame();
  EXPECT_EQ(host.shown.size(), 2u);
  EXPECT_FALSE(control.TimerStatus());
  EXPECT_EQ(c().Timer1.Interval(), 1);
  EXPECT_EQ(c().CurrentFrame, 1);
}

TEST_F(Playback, DeferredStopPlaysTheCycleToFrameOne) {
  InstallFrames(control, 1, 1, {{{"R"}, 0, 0, 20}, {{"G"}, 0, 0, 20}, {{"B"}, 0, 0, 20},
                                {{"Y"}, 0, 0, 20}, {{"C"}, 0, 0, 20}});
  Play();
  // Frames come at 10, 30 and 50 ms, so this ends on frame 3.
  loop().Advance(10 + 20 + 20);  // frame 3 on show
  ASSERT_EQ(c().CurrentFrame, 3);
  control.StopAnimate(true, false);
  EXPECT_TRUE(control.TimerStatus());
  // Long enough for about fifty more steps, so a stop that missed frame 1 would lengthen the
  // sequence. The rest of the cycle is Y and C, then R, where the timer goes off.
  loop().Advance(1000);
  EXPECT_EQ(c().CurrentFrame, 1);
  EXPECT_FALSE(control.TimerStatus());
  std::string sequence;
  for (const auto& shown : host.shown) sequence += shown[0];
  EXPECT_EQ(sequence, "RGBYCR");
  EXPECT_FALSE(c().StopPending);
}

TEST_F(Playback, FastFinishRunsTheRestAtOneMillisecond) {
  InstallFrames(control, 1, 1, {{{"R"}, 0, 0, 200}, {{"G"}, 0, 0, 300}, {{"B"}, 0, 0, 400}});
  Play();
  loop().Advance(10);  // frame 1 on show, 200 ms to go
  // Called partway through a cycle, this leaves the running tick alone: the 200 ms are already
  // counting, and just the intervals set after it shrink to 1.
  control.FinishCycleFast();
  const std::int64_t asked = loop().NowMs();
  loop().Advance(1000);
  ASSERT_EQ(host.shown_at_ms.size(), 4u);
  // Frame 1 keeps its remaining delay; then 1 ms a frame until frame 1.
  EXPECT_EQ(host.shown_at_ms[1] - asked, 200);
  EXPECT_EQ(host.shown_at_ms[2] - host.shown_at_ms[1], 1);
  EXPECT_EQ(host.shown_at_ms[3] - host.shown_at_ms[2], 1);
  EXPECT_EQ(host.shown[3][0], "R");
  EXPECT_FALSE(control.TimerStatus());
  // The last fast interval is not replaced by frame 1's 200 ms, which is why the restart below
  // needs a single millisecond to reach G.
  EXPECT_EQ(c().Timer1.Interval(), 1);
  // A restart shows the next frame after 1 ms, then the frame delays again.
  control.RestartAnimate();
  loop().Advance(1);
  EXPECT_EQ(Shown()[0], "G");
  // 299 + 1 = 300 is frame 2's own delay, so the fast mode has not outlived the stop.
  loop().Advance(299);
  EXPECT_EQ(Shown()[0], "G");
  loop().Advance(1);
  EXPECT_EQ(Shown()[0], "B");
}

// The playback state, as the flags and the timer show it.
enum class State { Stopped, Playing, StoppingAtFrame1, FinishingFast };

// The timer is asked first, so a flag left set on a stopped control doesn't count as a state. With
// both flags set, FastPending wins over StopPending.
State StateOf(Kestrix& control) {
  const auto& c = Inside(control);
  if (!c.Timer1.Enabled()) return State::Stopped;
  if (c.FastPending) return State::FinishingFast;
  if (c.StopPending) return State::StoppingAtFrame1;
  return State::Playing;
}

const char* Name(State state) {
  switch (state) {
    case State::Stopped: return "stopped";
    case State::Playing: return "playing";
    case State::StoppingAtFrame1: return "stopping at frame 1";
    case State::FinishingFast: return "finishing fast";
  }
  // Reached just for a value outside the enumerators; the switch returns for each of the four.
  return "?";
}

// The table pairs all four states with all six commands, 24 rows. No time is advanced, so a row
// sees what the command does at once and not what later ticks would do.
TEST_F(Playback, EachCommandInEachState) {
  enum class Command { StopHere, StopAtEnd, StopOnFrame1, Restart, Next, FinishFast };
  struct Case {
    State before;
    Command command;
    State after;
    std::int32_t frame_after;  // the frame on show was 3 of 5
  };
  using S = State;
  using C = Command;
  // A manual step cancels a pending stop or fast finish: from StoppingAtFrame1 or FinishingFast,
  // Next ends in Playing on frame 4. The two pending states also replace each other, the later
  // command winning. StopOnFrame1 moves to frame 1 only if the timer was running; a stopped
  // control stays on frame 3.
  const Case cases[] = {
      {S::Stopped, C::StopHere, S::Stopped, 3},           {S::Stopped, C::StopAtEnd, S::Stopped, 3},
      {S::Stopped, C::StopOnFrame1, S::Stopped, 3},       {S::Stopped, C::Restart, S::Playing, 3},
      {S::Stopped, C::Next, S::Stopped, 4},               {S::Stopped, C::FinishFast, S::Stopped, 3},
      {S::Playing, C::StopHere, S::Stopped, 3},           {S::Playing, C::StopAtEnd, S::StoppingAtFrame1, 3},
      {S::Playing, C::StopOnFrame1, S::Stopped, 1},       {S::Playing, C::Restart, S::Playing, 3},
      {S::Playing, C::Next, S::Playing, 4},               {S::Playing, C::FinishFast, S::FinishingFast, 3},
      {S::StoppingAtFrame1, C::StopHere, S::Stopped, 3},  {S::StoppingAtFrame1, C::StopAtEnd, S::StoppingAtFrame1, 3},
      {S::StoppingAtFrame1, C::StopOnFrame1, S::Stopped, 1}, {S::StoppingAtFrame1, C::Restart, S::Playing, 3},
      {S::StoppingAtFrame1, C::Next, S::Playing, 4},      {S::StoppingAtFrame1, C::FinishFast, S::FinishingFast, 3},
      {S::FinishingFast, C::StopHere, S::Stopped, 3},     {S::FinishingFast, C::StopAtEnd, S::StoppingAtFrame1, 3},
      {S::FinishingFast, C::StopOnFrame1, S::Stopped, 1}, {S::FinishingFast, C::Restart, S::Playing, 3},
      {S::FinishingFast, C::Next, S::Playing, 4},         {S::FinishingFast, C::FinishFast, S::FinishingFast, 3},
  };
  for (const Case& k : cases) {
    RecordingHost case_host;
    Kestrix k_control(&case_host);
    InstallFrames(k_control, 1, 1, {{{"R"}}, {{"G"}}, {{"B"}}, {{"Y"}}, {{"C"}}});
    for (int i = 0; i < 3; ++i) k_control.NextFrame();
    // The timer must run before either pending state is asked for, because both commands leave a
    // stopped control stopped.
    if (k.before != S::Stopped) k_control.RestartAnimate();
    if (k.before == S::StoppingAtFrame1) k_control.StopAnimate(true, false);
    if (k.before == S::FinishingFast) k_control.FinishCycleFast();
    ASSERT_EQ(StateOf(k_control), k.before);
    const std::size_t shown_before = case_host.shown.size();
    switch (k.command) {
      case C::StopHere: k_control.StopAnimate(false, true); break;
      case C::StopAtEnd: k_control.StopAnimate(true, false); break;
      case C::StopOnFrame1: k_control.StopAnimate(true, true); break;
      case C::Restart: k_control.RestartAnimate(); break;
      case C::Next: k_control.NextFrame(); break;
      case C::FinishFast: k_control.FinishCycleFast(); break;
    }
    const std::string what = std::string(Name(k.before)) + ", command " + std::to_string(static_cast<int>(k.command));
    EXPECT_EQ(StateOf(k_control), k.after) << what << ": got " << Name(StateOf(k_control));
    EXPECT_EQ(Inside(k_control).CurrentFrame, k.frame_after) << what;
    EXPECT_EQ(k_control.TimerStatus(), k.after != S::Stopped) << what;
    // A move to another frame is worth exactly one image. The jump from frame 3 to frame 1
    // therefore doesn't show frames 4 and 5 on the way.
    const bool stepped = k.frame_after != 3;
    EXPECT_EQ(case_host.shown.size(), shown_before + (stepped ? 1 : 0)) << what;
    // Unlike the fast finish, which leaves 1 in the timer, this stop keeps the frame's normal
    // delay for a later restart.
    if (k.command == C::StopOnFrame1 && k.after == S::Stopped && stepped) {
      EXPECT_EQ(case_host.shown.back()[0], "R") << what;
      EXPECT_EQ(Inside(k_control).Timer1.Interval(), 100) << "frame 1's delay stays in the timer";
    }
  }
}

// With no frames, none of the four commands may start the timer, change the frame number from 0 or
// show an image.
TEST_F(Playback, CommandsWithNothingLoadedDoNothing) {
  control.RestartAnimate();
  control.NextFrame();
  control.FinishCycleFast();
  control.StopAnimate(true, true);
  EXPECT_FALSE(control.TimerStatus());
  EXPECT_EQ(c().CurrentFrame, 0);
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(Playback, FailingTickStopsTheTimerAndKeepsTheDisplay) {
  InstallFrames(control, 1, 1, {{{"R"}, 0, 0, 20}, {{"G"}, 0, 0, 20}, {{"B"}, 0, 0, 20}});
  Play();
  loop().Advance(10);
  // Frame 1 is on show, so slot 2 is what the next tick asks for.
  c().Image1.Unload(2);  // the next step's slot is gone
  // Five delays' worth of time. The first tick fails, and its error stays inside the loop instead
  // of reaching this call; with the timer off, no further tick tries again.
  loop().Advance(100);
  EXPECT_FALSE(control.TimerStatus());
  EXPECT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(Shown()[0], "R");
  // Called directly, the same failure reaches the caller.
  c().CurrentFrame = 1;
  EXPECT_THROW(control.NextFrame(), Error);
}

// Both controls tick on the same loop at 10, 20 and so on to 60 ms, six steps each. Two frames
// make three cycles and three frames make two, so a mixed-up position or picture would break one
// of the sequences.
TEST_F(Playback, TwoControlsOnOneThreadPlayTheirOwnFrames) {
  RecordingHost other_host;
  Kestrix other(&other_host);
  InstallFrames(control, 1, 1, {{{"R"}, 0, 0, 10}, {{"G"}, 0, 0, 10}});
  InstallFrames(other, 2, 1, {{{"BB"}, 0, 0, 10}, {{"YY"}, 0, 0, 10}, {{"CC"}, 0, 0, 10}});
  Play();
  Inside(other).Timer1.Enabled(true);
  loop().Advance(60);
  std::string mine;
  for (const auto& shown : host.shown) mine += shown[0];
  std::string theirs;
  for (const auto& shown : other_host.shown) theirs += shown[0][0];
  EXPECT_EQ(mine, "RGRGRG");
  EXPECT_EQ(theirs, "BYCBYC");
}

}  // namespace
}  // namespace velmora::test
