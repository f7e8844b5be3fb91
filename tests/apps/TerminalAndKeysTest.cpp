// The terminal drawing (half blocks in 24-bit or 256 colours), the player's keys in
// a terminal and in a window, and what each key asks of the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FrameImage.h"
#include "PlayerKeys.h"
#include "SdlPlayer.h"
#include "TerminalCanvas.h"
#include "platform/EventLoop.h"
#include "tests/apps/TerminalDecode.h"
#include "tests/support/GifBuilder.h"

namespace kestrix {
namespace {

// Checks the player's drawing and input in three stages: pixels to terminal text, key bytes and
// window codes to actions and bits, and actions to calls on a real control. Text from
// DrawHalfBlocks is read back with DecodeHalfBlockRows and compared with the source image, usually
// one made by Distinct. The control tests share a fixture that plays a GIF on a manual clock,
// where time moves only when a test advances the loop, so frame numbers and intervals come out
// exact.
FrameImage Distinct(int width, int height) {
  FrameImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    // Red follows x and green follows y, so in the small images compared pixel by pixel no two are
    // alike: (2, 3) has red 80 and green 150. In the large images the casts wrap and colours
    // repeat, which does no harm because only sizes are checked there.
    for (int x = 0; x < width; ++x) image.pixels.push_back(velmora::Rgb(static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 50), 7));
  }
  return image;
}

TEST(DrawHalfBlocks, EachCellShowsTheUpperPixelOverTheLowerOne) {
  const FrameImage image = Distinct(3, 4);
  // A limit of 0 means no limit, so the picture keeps step 1, and 4 pixel rows fill 2 rows of
  // cells.
  const TerminalPicture picture = DrawHalfBlocks(image, 0, 0);
  EXPECT_EQ(picture.rows, 2);
  EXPECT_EQ(picture.columns, 3);
  EXPECT_EQ(picture.step, 1);
  const auto cells = velmora::test::DecodeHalfBlockRows(picture.text);
  ASSERT_EQ(cells.size(), 2u);
  for (int row = 0; row < 2; ++row) {
    ASSERT_EQ(cells[static_cast<std::size_t>(row)].size(), 3u);
    for (int x = 0; x < 3; ++x) {
      const auto& cell = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)];
      EXPECT_EQ(cell.upper, image.At(x, 2 * row));
      EXPECT_EQ(cell.lower, image.At(x, 2 * row + 1));
    }
  }
}

// Three pixel rows need two rows of cells, and the last has no pixel for its lower half. The
// decoder reports that as no value, meaning that the terminal's own background shows.
TEST(DrawHalfBlocks, AnOddLastRowLeavesTheLowerHalvesToTheTerminal) {
  const FrameImage image = Distinct(2, 3);
  const auto cells = velmora::test::DecodeHalfBlockRows(DrawHalfBlocks(image, 0, 0).text);
  ASSERT_EQ(cells.size(), 2u);
  for (int x = 0; x < 2; ++x) {
    EXPECT_EQ(cells[1][static_cast<std::size_t>(x)].upper, image.At(x, 2));
    EXPECT_FALSE(cells[1][static_cast<std::size_t>(x)].lower.has_value());
  }
}

TEST(DrawHalfBlocks, RepeatsAColourOnlyWhenItChanges) {
  FrameImage uniform{16, 2, std::vector<velmora::Color>(32, 0x123456)};
  const std::string text = DrawHalfBlocks(uniform, 0, 0).text;
  std::size_t foregrounds = 0;
  // Counts the codes that set a direct foreground colour; 16 cells of one colour need just one.
  for (std::size_t at = text.find("38;2;"); at != std::string::npos; at = text.find("38;2;", at + 1)) ++foregrounds;
  EXPECT_EQ(foregrounds, 1u);
}

TEST(DrawHalfBlocks, FitsLargeImagesByTakingEveryStepthPixel) {
  struct Case {
    int width, height, max_columns, max_rows;
    int step, columns, rows;
  };
  // Each cell holds two pixel rows, so 10 rows of cells take 20 pixel rows and a height of 100
  // needs step 5. A width of 81 is one more than 80 columns hold: step 2 samples 41 columns and 24
  // pixel rows, which make 12 rows of cells.
  const Case cases[] = {
      {100, 10, 25, 0, 4, 25, 2},  // 10 rows of pixels at step 4: 3 sampled, 2 cells
      {10, 100, 80, 10, 5, 2, 10},
      {80, 48, 80, 24, 1, 80, 24},
      {81, 48, 80, 24, 2, 41, 12},
  };
  for (const Case& c : cases) {
    const TerminalPicture picture = DrawHalfBlocks(Distinct(c.width, c.height), c.max_columns, c.max_rows);
    EXPECT_EQ(picture.step, c.step) << c.width << "x" << c.height;
    EXPECT_EQ(picture.columns, c.columns) << c.width << "x" << c.height;
    EXPECT_EQ(picture.rows, c.rows) << c.width << "x" << c.height;
  }
}

TEST(DrawHalfBlocks, AnEmptyImageDrawsNothing) {
  const TerminalPicture picture = DrawHalfBlocks(FrameImage{}, 80, 24);
  EXPECT_TRUE(picture.text.empty());
  EXPECT_EQ(picture.rows, 0);
}

TEST(TerminalColors, DirectColourOnlyWhereTheTerminalSaysSo) {
  struct Case {
    const char* colorterm;
    const char* term;
    TerminalColors colors;
  };
  // A null pointer stands for an unset variable. COLORTERM decides with "truecolor" or "24bit";
  // any other value, such as "yes" or an empty one, leaves the choice to the name in TERM.
  const Case cases[] = {
      {"truecolor", "xterm-256color", TerminalColors::Direct},
      {"24bit", nullptr, TerminalColors::Direct},
      {nullptr, "xterm-direct", TerminalColors::Direct},
      {nullptr, "konsole-direct", TerminalColors::Direct},
      {"", "xterm-truecolor", TerminalColors::Direct},
      {nullptr, "xterm-256color", TerminalColors::Palette256},
      {nullptr, "screen", TerminalColors::Palette256},
      {"yes", "linux", TerminalColors::Palette256},
      {nullptr, nullptr, TerminalColors::Palette256},
  };
  for (const Case& c : cases) {
    // A null char pointer must not be streamed, so unset variables are given a text for the
    // failure message.
    EXPECT_EQ(ColorsFor(c.colorterm, c.term), c.colors)
        << (c.colorterm ? c.colorterm : "(unset)") << " / " << (c.term ? c.term : "(unset)");
  }
}

int DistanceSquared(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift : {0, 8, 16}) {
    // Both bytes become signed before the subtraction; as unsigned numbers a negative difference
    // would wrap. All three channels weigh the same, so their order in the word does not matter.
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += d * d;
  }
  return sum;
}

// Against every entry of the palette: none is nearer than the one chosen.
TEST(TerminalColors, EachColourGoesToItsNearestPaletteEntry) {
  // Steps of 5 hit both 0 and 255 and give 52 values a channel, or 140,608 colours in all.
  for (int red = 0; red < 256; red += 5) {
    for (int green = 0; green < 256; green += 5) {
      for (int blue = 0; blue < 256; blue += 5) {
        const velmora::Color color = velmora::Rgb(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                                  static_cast<std::uint8_t>(blue));
        const int chosen = Nearest256(color);
        // Entries 0 to 15 are left out because terminals let users redefine them, so their real
        // colours can't be known.
        ASSERT_GE(chosen, 16);
        ASSERT_LE(chosen, 255);
        ASSERT_EQ(ColorOf256(chosen), velmora::test::detail::Xterm256(chosen));
        // Distances are compared, not indices, because two entries can be equally near: a red of
        // 115 is 20 away from both cube levels 95 and 135. Either choice is then correct.
        int best = DistanceSquared(color, velmora::test::detail::Xterm256(16));
        for (int index = 17; index < 256; ++index) {
          best = std::min(best, DistanceSquared(color, velmora::test::detail::Xterm256(index)));
        }
        ASSERT_EQ(DistanceSquared(color, ColorOf256(chosen)), best) << std::hex << color;
      }
    }
  }
}

TEST(DrawHalfBlocks, InThe256ColourPaletteEachCellShowsItsNearestColours) {
  const FrameImage image = Distinct(3, 4);
  const std::string text = DrawHalfBlocks(image, 0, 0, TerminalColors::Palette256).text;
  EXPECT_EQ(text.find("38;2;"), std::string::npos);
  EXPECT_EQ(text.find("48;2;"), std::string::npos);
  const auto cells = velmora::test::DecodeHalfBlockRows(text);
  ASSERT_EQ(cells.size(), 2u);
  for (int row = 0; row < 2; ++row) {
    ASSERT_EQ(cells[static_cast<std::size_t>(row)].size(), 3u);
    for (int x = 0; x < 3; ++x) {
      const auto& cell = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(x)];
      EXPECT_EQ(cell.upper, ColorOf256(Nearest256(image.At(x, 2 * row))));
      EXPECT_EQ(cell.lower, ColorOf256(Nearest256(image.At(x, 2 * row + 1))));
    }
  }
  // Neighbours that fall on the same palette entry share one colour code.
  FrameImage close{4, 2, {0x101010, 0x111111, 0x121212, 0x131313, 0x101010, 0x111111, 0x121212, 0x131313}};
  const std::string shared = DrawHalfBlocks(close, 0, 0, TerminalColors::Palette256).text;
  // Greys 16 to 19 are all nearest to the palette's grey 18, so the code for it appears once, and
  // its first and last positions are the same.
  EXPECT_EQ(shared.find("38;5;"), shared.rfind("38;5;"));
}

TEST(TerminalKeyDecoder, TurnsKeyBytesIntoActions) {
  using A = PlayerAction;
  struct Case {
    std::string bytes;
    std::vector<A> actions;
  };
  // An escape byte alone quits, but one that opens a sequence must not, so unknown sequences have
  // to be swallowed whole: the arrow and F1 cases give no action at all. Home arrives in four
  // spellings, depending on the terminal. Letters count only in lower case, so "N" does nothing.
  const std::vector<Case> cases = {
      {" ", {A::ToggleRunning}},
      {"nfsq", {A::NextFrame, A::FinishCycleFast, A::StopAtCycleEnd, A::Quit}},
      {"\x1b", {A::Quit}},
      {"\x1b[H", {A::StopOnFirstFrame}},
      {"\x1bOH", {A::StopOnFirstFrame}},
      {"\x1b[1~", {A::StopOnFirstFrame}},
      {"\x1b[7~n", {A::StopOnFirstFrame, A::NextFrame}},
      {"\x1b[A\x1b[1;5C", {}},  // arrows are not player keys
      {"\x1bOP", {}},           // F1
      {"xyzN\n", {}},
  };
  for (const Case& c : cases) {
    // A fresh decoder for each case keeps an unfinished sequence from running into the next one.
    TerminalKeyDecoder decoder;
    EXPECT_EQ(decoder.Feed(c.bytes), c.actions) << testing::PrintToString(c.bytes);
  }
}

// The host's bits are 1 for left, 2 for right and 4 for middle, while SDL numbers the middle
// button 2 and the right one 3, so the number can't simply be turned into a shift. Other buttons
// give 0.
TEST(WindowInput, MouseButtonsAndShiftKeysBecomeTheHostsBits) {
  EXPECT_EQ(ButtonBits(1), 1);  // SDL_BUTTON_LEFT
  EXPECT_EQ(ButtonBits(3), 2);  // SDL_BUTTON_RIGHT
  EXPECT_EQ(ButtonBits(2), 4);  // SDL_BUTTON_MIDDLE
  EXPECT_EQ(ButtonBits(4), 0);
  EXPECT_EQ(ShiftBits(0), 0);
  EXPECT_EQ(ShiftBits(0x0001), 1);           // left Shift
  EXPECT_EQ(ShiftBits(0x0080), 2);           // right Ctrl
  EXPECT_EQ(ShiftBits(0x0100), 4);           // left Alt
  // Right Shift, left Ctrl and right Alt together: 1 + 2 + 4 = 7. Either key of a pair sets the
  // same bit.
  EXPECT_EQ(ShiftBits(0x0002 | 0x0040 | 0x0200), 7);
  EXPECT_EQ(ShiftBits(0x1000), 0);           // Num Lock is no shift key
}

// A control playing a four-frame GIF on the manual clock.
class ApplyActionTest : public testing::Test {
 protected:
  // Builds four 4 x 4 frames, each filled with its own palette index and shown for 10 hundredths
  // of a second, or 100 ms. Every test then starts with the control running and frame 2 just
  // shown, which the expected times below depend on.
  void SetUp() override {
    using namespace velmora::test;
    auto gif = GifBuilder(4, 4).GlobalPalette(DistinctPalette(4)).Netscape();
    for (int frame = 0; frame < 4; ++frame) {
      gif.Gce({.delay_cs = 10, .disposal = 1})
          .Image({.left = 0, .top = 0, .width = 4, .height = 4, .indices = Fill(16, static_cast<std::uint8_t>(frame))});
    }
    path_ = folder_.Write("four.gif", gif.Trailer().Bytes());
    // The clock is switched before the load, so that the ticks the load starts are already counted
    // in manual time.
    loop_.UseManualClock();
    control_.LoadFile(path_.string(), false);
    ASSERT_EQ(control_.FrameCount(), 4);
    loop_.AdvanceToNextTick();  // frame 1
    loop_.AdvanceToNextTick();  // frame 2
    ASSERT_EQ(control_.CurrentFrameNumber(), 2);
  }
  // The bound of 100 ticks turns a control that never stops into a failed check in place of an
  // endless loop.
  void RunUntilStopped() {
    for (int ticks = 0; ticks < 100 && control_.TimerStatus(); ++ticks) loop_.AdvanceToNextTick();
  }

  velmora::test::TempFolder folder_{"kestrix-keys"};
  std::filesystem::path path_;
  // The loop belongs to the thread and is never handed to the control; advancing it here is what
  // drives the control's ticks.
  velmora::EventLoop& loop_ = velmora::EventLoop::ForThisThread();
  // Declared last and so destroyed first, while the folder with its GIF still exists.
  velmora::Kestrix control_;
};

TEST_F(ApplyActionTest, SpaceStopsAtOnceAndRestarts) {
  EXPECT_TRUE(ApplyAction(control_, PlayerAction::ToggleRunning));
  EXPECT_FALSE(control_.TimerStatus());
  EXPECT_EQ(control_.CurrentFrameNumber(), 2);
  EXPECT_TRUE(ApplyAction(control_, PlayerAction::ToggleRunning));
  EXPECT_TRUE(control_.TimerStatus());
  // Restarting goes on from the frame that was held: the next tick shows frame 3, not frame 1.
  loop_.AdvanceToNextTick();
  EXPECT_EQ(control_.CurrentFrameNumber(), 3);
}

TEST_F(ApplyActionTest, NextShowsTheFollowingFrameAtOnce) {
  EXPECT_TRUE(ApplyAction(control_, PlayerAction::NextFrame));
  EXPECT_EQ(control_.CurrentFrameNumber(), 3);
  EXPECT_TRUE(control_.TimerStatus());
}

// Both stop on frame 1; what tells them apart is the pace on the way there:
// `f` steps at 1 ms once the frame shown has had its delay, `s` keeps every
// frame's 100 ms. From frame 2: frames 3, 4 and 1 are still to come.
TEST_F(ApplyActionTest, FinishFastAndStopAtCycleEndStopOnFrameOneAtTheirOwnPace) {
  struct Case {
    PlayerAction action;
    std::int64_t next_interval_ms;  // after the first step that follows the key
    std::int64_t ms_to_stop;
  };
  for (const Case c : {Case{PlayerAction::FinishCycleFast, 1, 100 + 1 + 1},
                       Case{PlayerAction::StopAtCycleEnd, 100, 100 + 100 + 100}}) {
    SCOPED_TRACE(c.action == PlayerAction::FinishCycleFast ? "f" : "s");
    // Frame 2 has only just appeared, so its whole 100 ms still lie ahead. Fast finishing then
    // takes 100 + 1 + 1 = 102 ms to frame 1, and the normal pace 300 ms.
    const std::int64_t pressed = loop_.NowMs();
    EXPECT_TRUE(ApplyAction(control_, c.action));
    EXPECT_TRUE(control_.TimerStatus());
    loop_.AdvanceToNextTick();
    EXPECT_EQ(control_.CurrentFrameNumber(), 3);
    // Read after the step to frame 3, this is the delay before frame 4: 1 ms or 100 ms. It must
    // have a value, since the control is still two steps from stopping.
    const auto interval = loop_.TimeUntilNextTick();
    ASSERT_TRUE(interval.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*interval).count(), c.next_interval_ms);
    RunUntilStopped();
    EXPECT_FALSE(control_.TimerStatus());
    EXPECT_EQ(control_.CurrentFrameNumber(), 1);
    EXPECT_EQ(loop_.NowMs() - pressed, c.ms_to_stop);
    // Back to frame 2, just shown, for the next case.
    control_.RestartAnimate();
    loop_.AdvanceToNextTick();
    ASSERT_EQ(control_.CurrentFrameNumber(), 2);
  }
}

TEST_F(ApplyActionTest, HomeStopsOnFrameOneAtOnceWhetherPlayingOrPaused) {
  EXPECT_TRUE(ApplyAction(control_, PlayerAction::StopOnFirstFrame));
  EXPECT_FALSE(control_.TimerStatus());
  EXPECT_EQ(control_.CurrentFrameNumber(), 1);

  // Paused on frame 3: Home shows frame 1 at once and stays stopped.
  control_.RestartAnimate();
  // The control restarts from frame 1, so two ticks bring it to frame 3.
  loop_.AdvanceToNextTick();
  loop_.AdvanceToNextTick();
  EXPECT_TRUE(ApplyAction(control_, PlayerAction::ToggleRunning));
  ASSERT_EQ(control_.CurrentFrameNumber(), 3);
  ASSERT_FALSE(control_.TimerStatus());
  EXPECT_TRUE(ApplyAction(control_, PlayerAction::StopOnFirstFrame));
  EXPECT_EQ(control_.CurrentFrameNumber(), 1);
  EXPECT_FALSE(control_.TimerStatus());
  // No tick may be left pending, or the loop would later move the picture off frame 1.
  EXPECT_FALSE(loop_.TimeUntilNextTick().has_value());
}

// The return value tells the player whether to go on: it is true for the other actions tested
// above and false for this one.
TEST_F(ApplyActionTest, OnlyQuitEndsThePlayer) { EXPECT_FALSE(ApplyAction(control_, PlayerAction::Quit)); }

}  // namespace
}  // namespace kestrix
