// What the host is told on every Refresh: the rectangle that holds every
// pixel changed since its previous present. A host that copies only that
// rectangle must keep an exact copy of the display through every kind of
// step, and a step over a small frame must not report the whole display.
#include <functional>
#include <string>
#include <utility>

#include "platform/pixels/DisplayCopy.h"
#include "tests/control/ControlFixture.h"
#include "tests/support/GifBuilder.h"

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
      control.BackColor(velmora::Rgb(0, 0, 255));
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

// Keeps the view it was last shown and what it held then, and checks at
// every chance it has to read the view that nothing in it changed.
class KeepingHost : public HostLink {
 public:
  void PresentChanged(const DisplayView& display, const DisplayArea& changed) override {
    (void)changed;
    kept = display;
    held = Pixels(display);
    ++presents;
    if (during_present) {
      auto call = std::exchange(during_present, {});
      call();
      Check("after a call made from the present");
    }
  }
  void ExtentChanged(double, double) override { Check("when told of the new extent"); }
  bool TakesDisplay() const override { return takes_display; }

  static std::vector<Color> Pixels(const DisplayView& view) {
    std::vector<Color> pixels;
    for (int y = 0; y < view.height; ++y) pixels.insert(pixels.end(), view.row(y), view.row(y) + view.width);
    return pixels;
  }
  void Check(const std::string& when) {
    if (kept.pixels != nullptr) {
      EXPECT_EQ(Pixels(kept), held) << "the view changed before " << when;
    }
  }

  DisplayView kept;
  std::vector<Color> held;
  int presents = 0;
  std::function<void()> during_present;
  bool takes_display = true;
};

TEST_F(Presentation, TheViewIsTheDisplaysOwnPixelsWithNoCopyOfThem) {
  InstallFrames(control, 8, 6, Frames());
  for (int step = 0; step < 8; ++step) {
    control.NextFrame();
    ASSERT_EQ(DifferencesOf(host.shown, display()), "") << "after step " << step;
    EXPECT_EQ(Inside(control).shown.storage_bytes(), 0u) << "after step " << step;
  }
}

TEST_F(Presentation, TheViewStaysUnchangedUntilTheNextPresent) {
  const TempFolder folder("velmora-presentation");
  KeepingHost keeping;
  control.Site(&keeping);
  InstallFrames(control, 8, 6, Frames());
  for (int step = 0; step < 2 * static_cast<int>(Frames().size()); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    switch (step % 4) {
      case 0:  // a step, and a new colour, asked for from the present
        keeping.during_present = [&] {
          control.NextFrame();
          control.BackColor(velmora::Rgb(0, 0, 255));
        };
        break;
      case 1:  // a new extent, which the host hears of before any present
        control.SetExtent((8 + step) * 15.0, 6 * 15.0);
        break;
      case 2:  // steps the host is not shown
        keeping.takes_display = false;
        control.NextFrame();
        control.NextFrame();
        keeping.Check("the host takes the display again");
        keeping.takes_display = true;
        break;
      default: {  // a load: the display cleared, then sized to the new screen
        GifBuilder gif(5, 4);
        gif.GlobalPalette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}}).Netscape();
        for (int k = 1; k <= 2; ++k) {
          gif.Gce({.delay_cs = 10}).Image({.width = 5, .height = 4, .indices = Bytes(20, static_cast<std::uint8_t>(k))});
        }
        control.LoadFile(folder.Write("load.gif", gif.Trailer().Bytes()).string(), true);
        break;
      }
    }
    const int presents = keeping.presents;
    control.NextFrame();
    ASSERT_GT(keeping.presents, presents);
    std::vector<Color> want;
    for (int y = 0; y < display().height(); ++y) {
      for (int x = 0; x < display().width(); ++x) want.push_back(display().PixelAt(x, y));
    }
    EXPECT_EQ(KeepingHost::Pixels(keeping.kept), want);
  }
  control.Site(nullptr);
}

}  // namespace
}  // namespace velmora::test
