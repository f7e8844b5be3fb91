// Transparent compositing of one frame onto the display.
#include "tests/control/ControlFixture.h"

namespace velmora::test {
namespace {

class Compositing : public ManualClockTest {
 protected:
  // Paints the display straight into its image, as an earlier frame would have.
  void PaintDisplay(const std::vector<std::string>& rows) {
    Bitmap& image = Inside(control).Picture7.image();
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
      auto out = image.ColorRow(y);
      for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) out[x] = Legend().at(rows[y][x]);
    }
  }
  std::vector<std::string> Display() { return GridOf(Inside(control).Picture7.image()); }
  void Show(std::int32_t frame) {
    Inside(control).CurrentFrame = frame;
    control.CopyTransImage();
  }

  RecordingHost host;
  Kestrix control{&host};
};

TEST_F(Compositing, EachKindOfPixelOverEachKindOfBackground) {
  // Columns of the frame: transparent, opaque white, opaque black, opaque red,
  // and the near-white and near-black that must count as plain colours.
  InstallFrames(control, 6, 3, {{{".WKRwk", ".WKRwk", ".WKRwk"}}});
  PaintDisplay({"WWWWWW", "KKKKKK", "GGGGGG"});
  Show(1);
  EXPECT_EQ(Display(), (std::vector<std::string>{"WWKRwk", "KWKRwk", "GWKRwk"}));
  // Nothing is seen before the caller refreshes the display.
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(Compositing, FrameWithoutTransparencyCoversItsRectangle) {
  InstallFrames(control, 4, 3, {{{"WK", "KW"}, 1, 1}});
  PaintDisplay({"MMMM", "MMMM", "MMMM"});
  Show(1);
  EXPECT_EQ(Display(), (std::vector<std::string>{"MMMM", "MWKM", "MKWM"}));
}

TEST_F(Compositing, OffsetFrameLandsAtItsPositionAndIsClippedAtTheEdges) {
  InstallFrames(control, 4, 3, {{{"RGB", "GB."}, 2, 1}});
  Show(1);
  EXPECT_EQ(Display(), (std::vector<std::string>{"WWWW", "WWRG", "WWGB"}));
}

TEST_F(Compositing, FrameEntirelyOutsideTheScreenDrawsNothing) {
  InstallFrames(control, 3, 2, {{{"RR"}, 3, 0}, {{"RR"}, 0, 2}});
  Show(1);
  Show(2);
  EXPECT_EQ(Display(), Blank(3, 2));
}

TEST_F(Compositing, SecondCallChangesNothing) {
  InstallFrames(control, 3, 2, {{{".RW", "K.G"}}});
  PaintDisplay({"MCY", "BMC"});
  Show(1);
  const auto once = Display();
  Show(1);
  EXPECT_EQ(Display(), once);
  EXPECT_EQ(once, (std::vector<std::string>{"MRW", "KMG"}));
}

TEST_F(Compositing, LeavesTheSlotOnBlackAndTheWorkSurfacesAsDescribed) {
  InstallFrames(control, 3, 1, {{{".RW"}}});
  Show(1);
  Kestrix::Children& c = Inside(control);
  EXPECT_EQ(c.Image1(1).BackColor(), kBlack);
  // Combined mask: white only where transparent; mask B: white where the
  // slot showed black; sprite: the frame with transparent pixels black.
  EXPECT_EQ(GridOf(c.Picture5.image()), (std::vector<std::string>{"WKK"}));
  EXPECT_EQ(GridOf(c.Picture2.image()), (std::vector<std::string>{"WKK"}));
  EXPECT_EQ(GridOf(c.Picture6.image()), (std::vector<std::string>{"KRW"}));
}

TEST_F(Compositing, TheWorkSurfacesTakeTheSizeOfTheFrameWithinTheScreen) {
  const std::vector<std::string> wide = {std::string(70, 'R'), std::string(30, 'G') + std::string(40, '.')};
  const std::vector<std::string> tall(50, "B.G");
  InstallFrames(control, 64, 48,
                {{{"RG..", "GR..", "..BW", "..WB"}, 10, 10}, {wide, 0, 5}, {tall, 60, 0}, {{"K"}, 63, 47}});
  Kestrix::Children& c = Inside(control);
  const std::vector<std::pair<int, int>> sizes = {{4, 4}, {64, 2}, {3, 48}, {1, 1}};
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("frame " + std::to_string(n));
      Show(n);
      for (const PictureSurface* work : {&c.Picture5, &c.Picture2, &c.Picture6}) {
        EXPECT_EQ(work->image().width(), sizes[n - 1].first);
        EXPECT_EQ(work->image().height(), sizes[n - 1].second);
      }
      // Whatever they hold, it is no more than pixels of the frame's size.
      const auto area = static_cast<std::size_t>(sizes[n - 1].first * sizes[n - 1].second);
      EXPECT_LE(c.Picture5.image().storage_bytes() + c.Picture2.image().storage_bytes() +
                    c.Picture6.image().storage_bytes(),
                3 * area * sizeof(Color) + 3 * 4096)
          << "the work surfaces store pixels of the screen's size";
    }
  }
  // The frames as they land, each over what the one before left.
  const std::vector<std::string> display = GridOf(c.Picture7.image());
  EXPECT_EQ(display[6].substr(0, 31), std::string(30, 'G') + "W");
  EXPECT_EQ(display[5].substr(58), "RRBRGR");
  EXPECT_EQ(display[0].substr(60), "BWGW");
  EXPECT_EQ(display[47].substr(60), "BWGK");
  EXPECT_EQ(display[11].substr(9, 6), "WGRWWW");
}

TEST_F(Compositing, NoSlotKeepsTheImageObjectItsStepMade) {
  InstallFrames(control, 4, 3, {{{"RG", "G."}, 0, 0}, {{"B.B"}, 1, 1}, {{"K", "W"}, 3, 1}});
  Kestrix::Children& c = Inside(control);
  for (int step = 0; step < 7; ++step) {
    control.NextFrame();
    int made = 0;
    for (std::int32_t n = 1; n <= 3; ++n) made += c.Image1(n).image_made() ? 1 : 0;
    EXPECT_EQ(made, 0) << "after step " << step;
  }
  // A slot drawn into after its step keeps its image (it is more than its
  // picture) until a step draws it again, whose BackColor erases the
  // drawing; the other slots still give theirs up meanwhile.
  const std::int32_t drawn = c.CurrentFrame;
  c.Image1(drawn).LineFilledBox(0, 0, 0, 0, 0x0000FF);
  for (int step = 1; step <= 3; ++step) {
    control.NextFrame();
    for (std::int32_t n = 1; n <= 3; ++n) {
      EXPECT_EQ(c.Image1(n).image_made(), n == drawn && step < 3) << "slot " << n << " after step " << step;
    }
  }
}

TEST_F(Compositing, TemplateSlotAndSlotWithoutPictureDrawNothing) {
  InstallFrames(control, 3, 2, {{{"RR"}}});
  Inside(control).Image1.Load(2);  // a slot without picture: 129 x 105 of background
  Inside(control).module.TotalFrames = 2;
  PaintDisplay({"MCY", "BMC"});
  Show(0);
  Show(2);
  EXPECT_EQ(Display(), (std::vector<std::string>{"MCY", "BMC"}));
}

TEST_F(Compositing, MissingOrOutOfRangeSlotFailsBeforeDrawing) {
  InstallFrames(control, 2, 1, {{{"RR"}}});
  struct Case {
    std::int32_t frame;
    ErrorCode want;
  };
  for (const Case& k : {Case{2, ErrorCode::ElementMissing}, Case{40000, ErrorCode::Overflow},
                        Case{-40000, ErrorCode::Overflow}}) {
    try {
      Show(k.frame);
      ADD_FAILURE() << "frame " << k.frame << " composited";
    } catch (const Error& error) {
      EXPECT_TRUE(error.Is(k.want)) << "frame " << k.frame << ": got " << error.number();
    }
    EXPECT_EQ(Display(), Blank(2, 1));
    EXPECT_EQ(gdi::LiveObjectCount(), 0u);
  }
}

}  // namespace
}  // namespace velmora::test
