// What the host is told on every Refresh: the rectangle that holds every
// pixel changed since its previous present. A host that copies only that
// rectangle must keep an exact copy of the display through every kind of
// step, and a step over a small frame must not report the whole display.
#include "platform/pixels/DisplayCopy.h"
#include "tests/control/ControlFixture.h"

namespace velmora::test {
namespace {

// Keeps its own copy of the display, pixel by pixel, from the changed areas alone.
class MirrorHost : public HostLink {
 public:
  void PresentChanged(const DisplayView& display, const DisplayArea& changed) override {
    if (width != display.width || height != display.height) {
      // A display of a new size must be reported whole.
      EXPECT_EQ(changed, (DisplayArea{0, 0, display.width, display.height}));
      width = display.width;
      height = display.height;
      copy.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xDEAD00);
    }
    for (int y = std::max(0, changed.top); y < std::min(height, changed.bottom); ++y) {
      for (int x = std::max(0, changed.left); x < std::min(width, changed.right); ++x) {
        copy[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            display.at(x, y);
      }
    }
    areas.push_back({changed.left, changed.top, changed.right, changed.bottom});
    shown = display;
  }
  bool TakesDisplay() const override { return takes_display; }

  // Positions where the copy differs from `display`, as text (empty: none).
  std::string DifferencesFrom(const Bitmap& display) const {
    if (width != display.width() || height != display.height()) return "size differs";
    std::string text;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (copy[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] !=
            display.PixelAt(x, y)) {
          text += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
        }
      }
    }
    return text;
  }

  int width = 0;
  int height = 0;
  std::vector<Color> copy;
  std::vector<pixels::Area> areas;
  DisplayView shown;  // the control's own copy, as last shown
  bool takes_display = true;
};

// Positions where the view the host was shown differs from `display`.
std::string DifferencesOf(const DisplayView& view, const Bitmap& display) {
  if (view.width != display.width() || view.height != display.height()) return "size differs";
  std::string text;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      if (view.at(x, y) != display.PixelAt(x, y)) text += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
    }
  }
  return text;
}

// Positions where `copy` differs from `display`, as text (empty: none).
std::string DifferencesOf(const DisplayCopy& copy, const Bitmap& display) {
  if (copy.width() != display.width() || copy.height() != display.height()) return "size differs";
  std::string text;
  for (int y = 0; y < copy.height(); ++y) {
    for (int x = 0; x < copy.width(); ++x) {
      if (copy.pixels()[static_cast<std::size_t>(y) * static_cast<std::size_t>(copy.width()) +
                        static_cast<std::size_t>(x)] != display.PixelAt(x, y)) {
        text += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
      }
    }
  }
  return text;
}

class Presentation : public ManualClockTest {
 protected:
  const Bitmap& display() { return Inside(control).Picture7.image(); }

  MirrorHost host;
  Kestrix control{&host};
};

// Every disposal, transparency, offsets and frames reaching past the edge.
const std::vector<FrameSpec>& Frames() {
  static const std::vector<FrameSpec> frames = {
      {{"RRRRRRRR", "RGGGGGGR", "RGBBBBGR", "RGBYYBGR", "RGGGGGGR", "RRRRRRRR"}, 0, 0, 10, 1},
      {{"C.", ".C"}, 1, 1, 10, 2},
      {{"MMM", "M.M"}, 5, 4, 10, 3},
      {{"K"}, 7, 0, 10, 0},
      {{"W.W", ".W."}, 6, 4, 10, 3},
      {{"YY", "YY"}, 2, 2, 10, 2},
  };
  return frames;
}

TEST_F(Presentation, ACopyKeptFromTheChangedAreasStaysExact) {
  InstallFrames(control, 8, 6, Frames());
  for (int step = 0; step < 3 * static_cast<int>(Frames().size()); ++step) {
    control.NextFrame();
    ASSERT_EQ(host.DifferencesFrom(display()), "") << "after step " << step;
    ASSERT_EQ(DifferencesOf(host.shown, display()), "") << "after step " << step;
    if (step == 7) {
      control.BackColor(Rgb(0, 0, 255));
      ASSERT_EQ(host.DifferencesFrom(display()), "") << "after the new back colour";
    }
    if (step == 11) {
      control.SetExtent(10 * 15.0, 7 * 15.0);
      Inside(control).Picture7.Refresh();
      ASSERT_EQ(host.DifferencesFrom(display()), "") << "after the new extent";
    }
  }
}

TEST_F(Presentation, AStepReportsOnlyWhatItsFramesCover) {
  InstallFrames(control, 8, 6, Frames());
  control.NextFrame();  // frame 1 covers the screen
  EXPECT_EQ(host.areas.back(), (pixels::Area{0, 0, 8, 6}));
  control.NextFrame();  // frame 2 at (1, 1), nothing disposed
  EXPECT_EQ(host.areas.back(), (pixels::Area{1, 1, 3, 3}));
  control.NextFrame();  // frame 2's rectangle cleared, frame 3 at (5, 4)
  EXPECT_EQ(host.areas.back(), (pixels::Area{1, 1, 8, 6}));
  control.NextFrame();  // frame 3 restored, frame 4 at (7, 0)
  EXPECT_EQ(host.areas.back(), (pixels::Area{5, 0, 8, 6}));
  Inside(control).Picture7.Refresh();  // nothing changed
  EXPECT_TRUE(host.areas.back().empty());
}

TEST_F(Presentation, AStaleCopyStartsOverAtTheNextUpdate) {
  InstallFrames(control, 8, 6, Frames());
  for (int step = 0; step < 3; ++step) control.NextFrame();
  DisplayCopy copy;
  copy.Update(display(), {0, 0, 8, 6});
  control.NextFrame();  // frame 4 at (7, 0): this change does not reach the copy
  copy.MarkStale();
  control.NextFrame();  // frame 5 changes only (6, 4) to (8, 6)
  ASSERT_FALSE(host.areas.back().intersects({7, 0, 8, 1}));
  copy.Update(display(), host.areas.back());  // only the latest change, yet all of it is copied
  EXPECT_EQ(DifferencesOf(copy, display()), "");
}

TEST_F(Presentation, ANewHostIsShownTheWholeDisplayFirst) {
  InstallFrames(control, 8, 6, Frames());
  control.NextFrame();
  control.NextFrame();
  MirrorHost second;
  control.Site(&second);
  control.NextFrame();
  EXPECT_EQ(second.DifferencesFrom(display()), "");
  ASSERT_FALSE(second.areas.empty());
  EXPECT_EQ(second.areas.front(), (pixels::Area{0, 0, 8, 6}));
  control.Site(&host);  // back to a host whose copy missed a step
  control.NextFrame();
  EXPECT_EQ(host.DifferencesFrom(display()), "");
  control.Site(nullptr);
}

TEST_F(Presentation, AHostThatTakesNoDisplayIsShownNothingThenTheWholeDisplay) {
  InstallFrames(control, 8, 6, Frames());
  control.NextFrame();
  host.takes_display = false;
  const std::size_t presents = host.areas.size();
  control.NextFrame();  // frame 2: not shown, and not in the control's copy either
  control.NextFrame();
  EXPECT_EQ(host.areas.size(), presents);
  host.takes_display = true;
  control.NextFrame();  // frame 4 changes only the right columns, yet all is shown
  EXPECT_EQ(host.areas.back(), (pixels::Area{0, 0, 8, 6}));
  EXPECT_EQ(DifferencesOf(host.shown, display()), "");
  EXPECT_EQ(host.DifferencesFrom(display()), "");
}

}  // namespace
}  // namespace velmora::test
