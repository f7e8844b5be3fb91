// The control object: its state when new, the display fit on every extent
// change, the write-only BackColor and the MouseUp relay.
#include "tests/control/ControlFixture.h"

namespace velmora::test {
namespace {

// Drives a Kestrix control through the calls a host makes and checks both its inner surfaces and
// what RecordingHost received. Sizes go in as twips and are compared as pixels, at 15 twips per
// pixel unless the host says otherwise. The inherited fixture puts the loop on the manual clock
// before each test and expects no live raster objects after it.
class ControlObject : public ManualClockTest {};

TEST_F(ControlObject, NewControlIsWhiteEmptyAndStopped) {
  RecordingHost host;
  Kestrix control(&host);
  Kestrix::Children& c = Inside(control);
  EXPECT_FALSE(control.TimerStatus());
  EXPECT_EQ(c.Timer1.Interval(), 10);
  EXPECT_EQ(control.FrameCount(), 0);
  EXPECT_EQ(c.CurrentFrame, 0);
  EXPECT_EQ(c.Image1.Count(), 1);
  EXPECT_EQ(c.Picture7.BackColor(), kWhite);
  // At 15 twips per pixel, 8595 x 6075 is the 573 x 405 pixel display checked below.
  EXPECT_EQ(control.ExtentWidthTwips(), 8595);
  EXPECT_EQ(control.ExtentHeightTwips(), 6075);
  EXPECT_EQ(c.Picture7.Width(), 573);
  EXPECT_EQ(c.Picture7.Height(), 405);
  EXPECT_EQ(GridOf(c.Picture7.image()), Blank(573, 405));
  // The length is given because the string starts with a zero byte. Built from the bare literal it
  // would be empty.
  EXPECT_EQ(c.module.FrameSeparator, std::string("\x00\x21\xF9", 3));
  EXPECT_EQ(c.module.GifTrailer, ";");
  // The slot template: hidden, white, 129 x 105 at (0, 0), no picture.
  const PictureSurface& slot0 = c.Image1(0);
  EXPECT_FALSE(slot0.Visible());
  EXPECT_EQ(slot0.BackColor(), kWhite);
  EXPECT_EQ(slot0.Width(), 129);
  EXPECT_EQ(slot0.Height(), 105);
  EXPECT_EQ(Handle(slot0.Picture()), 0u);
  EXPECT_EQ(c.Picture5.BackColor(), kWhite);
  EXPECT_EQ(c.Picture5.ForeColor(), kBlack);
  EXPECT_EQ(c.Picture2.BackColor(), kWhite);
  EXPECT_EQ(c.Picture2.ForeColor(), kBlack);
  // Nothing runs on its own: time passes and nothing is shown.
  loop().Advance(1000);
  // At the 10 ms interval seen above, a running timer would have had about a hundred ticks in this
  // second.
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(ControlObject, DisplayCoversTheControlAfterEveryExtentChange) {
  struct Case {
    double width_twips, height_twips;
    double want_width_px, want_height_px;
  };
  // The last case shows that pixels are not rounded: 22.5 / 15 stays 1.5. The zero extent is
  // accepted too.
  const Case cases[] = {
      {1500, 300, 100, 20}, {15, 15, 1, 1}, {0, 0, 0, 0}, {150.0 * 15, 4500, 150, 300}, {22.5, 45, 1.5, 3},
  };
  RecordingHost host;
  Kestrix control(&host);
  for (const Case& k : cases) {
    control.SetExtent(k.width_twips, k.height_twips);
    const PictureSurface& display = Inside(control).Picture7;
    EXPECT_EQ(display.Left(), 0);
    EXPECT_EQ(display.Top(), 0);
    EXPECT_EQ(display.Width(), k.want_width_px) << k.width_twips;
    EXPECT_EQ(display.Height(), k.want_height_px) << k.height_twips;
    ASSERT_FALSE(host.extents.empty());
    EXPECT_EQ(host.extents.back(), std::make_pair(k.width_twips, k.height_twips));
  }
}

TEST_F(ControlObject, ExtentUsesTheHostsTwipsPerPixel) {
  struct TwelveTwipsHost : RecordingHost {
    // The two axes differ on purpose: 1200 / 12 and 1000 / 10 both give 100, so mixing up the
    // factors would show in the result.
    double TwipsPerPixelX() const override { return 12; }
    double TwipsPerPixelY() const override { return 10; }
  } host;
  Kestrix control(&host);
  control.SetExtent(1200, 1000);
  EXPECT_EQ(Inside(control).Picture7.Width(), 100);
  EXPECT_EQ(Inside(control).Picture7.Height(), 100);
}

TEST_F(ControlObject, ExtentTooLargeForADisplayIsRefusedAndNothingChanges) {
  RecordingHost host;
  Kestrix control(&host);
  control.SetExtent(1500, 1500);
  try {
    // That would be more than four billion pixels. The extent of 1500 set before it must survive
    // the failed call, in the control's own size as well as in the display's.
    control.SetExtent(65535.0 * 15, 65535.0 * 15);
    FAIL() << "a 65535 x 65535 display was accepted";
  } catch (const Error& error) {
    EXPECT_TRUE(error.Is(ErrorCode::OutOfMemory)) << error.number() << " " << error.text();
  }
  EXPECT_EQ(control.ExtentWidthTwips(), 1500);
  EXPECT_EQ(Inside(control).Picture7.Width(), 100);
  EXPECT_THROW(control.SetExtent(-15, 15), Error);
}

TEST_F(ControlObject, BackColorRepaintsTheDisplayAtOnce) {
  RecordingHost host;
  Kestrix control(&host);
  // Four by two pixels, small enough to compare the whole grid.
  control.SetExtent(4 * 15, 2 * 15);
  control.BackColor(Rgb(255, 0, 0));
  EXPECT_EQ(Inside(control).Picture7.BackColor(), Rgb(255, 0, 0));
  EXPECT_EQ(GridOf(Inside(control).Picture7.image()), Blank(4, 2, 'R'));
  ASSERT_FALSE(host.shown.empty()) << "the new colour is not shown at once";
  EXPECT_EQ(host.shown.back(), Blank(4, 2, 'R'));
  // The high byte is not a colour bit.
  control.BackColor(0xFF0000FF);
  EXPECT_EQ(Inside(control).Picture7.BackColor(), Rgb(255, 0, 0));
}

TEST_F(ControlObject, MouseUpReachesTheHostWithTheReportedValues) {
  RecordingHost host;
  Kestrix control(&host);
  control.SetExtent(100 * 15, 50 * 15);
  control.HostMouseUp(1, 0, 12, 7);
  // The display is 50 pixels high, so 49.25 is still over it and fractions reach the host as they
  // are.
  control.HostMouseUp(2, 3, 0.5f, 49.25f);
  // The display is 100 pixels wide, so 100 is the first x past its right edge.
  control.HostMouseUp(1, 0, 100, 10);  // beyond the display: not over it
  control.HostMouseUp(1, 0, -1, 10);
  ASSERT_EQ(host.mouse_ups.size(), 2u);
  EXPECT_EQ(host.mouse_ups[0].button, 1);
  EXPECT_EQ(host.mouse_ups[0].shift, 0);
  EXPECT_EQ(host.mouse_ups[0].x, 12);
  EXPECT_EQ(host.mouse_ups[0].y, 7);
  // The first handler wrote 99 into every argument; the second event still
  // carries the platform's own values.
  EXPECT_EQ(host.mouse_ups[1].button, 2);
  EXPECT_EQ(host.mouse_ups[1].shift, 3);
  EXPECT_EQ(host.mouse_ups[1].x, 0.5f);
  EXPECT_EQ(host.mouse_ups[1].y, 49.25f);
}

TEST_F(ControlObject, UnsitedControlWorksAndCanBeSitedLater) {
  Kestrix control;
  control.SetExtent(30, 30);
  control.BackColor(kBlack);
  control.HostMouseUp(1, 0, 1, 1);  // nobody listens: nothing happens
  RecordingHost host;
  control.Site(&host);
  control.HostMouseUp(1, 0, 1, 1);
  EXPECT_EQ(host.mouse_ups.size(), 1u);
  // Taking the host away must end the relay, so the count stays at 1 after the next event.
  control.Site(nullptr);
  control.HostMouseUp(1, 0, 1, 1);
  EXPECT_EQ(host.mouse_ups.size(), 1u);
}

TEST_F(ControlObject, ControlsLeaveNoSurfaceContextsBehind) {
  // Compared with a starting count rather than zero, so contexts that already exist do not matter.
  const std::size_t before = gdi::LiveSurfaceContextCount();
  {
    // The inner scope destroys both controls before the final count. One holds frames and the
    // other was never used.
    Kestrix first;
    Kestrix second;
    InstallFrames(first, 2, 2, {{{"RR", "RR"}}, {{"GG", "GG"}}});
    EXPECT_GT(gdi::LiveSurfaceContextCount(), before);
  }
  EXPECT_EQ(gdi::LiveSurfaceContextCount(), before);
}

}  // namespace
}  // namespace velmora::test
