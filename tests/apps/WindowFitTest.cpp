// The window player's geometry and pacing: the scale a window opens at on a
// given usable screen, the window and mouse geometry at scales that are not
// whole, and presents held to one per display refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "Cli.h"
#include "WindowFit.h"

namespace kestrix {
namespace {

TEST(ParseScale, TakesFitAndNumbersWithinTheRange) {
  EXPECT_EQ(ParseScale("fit"), std::nullopt);
  EXPECT_EQ(ParseScale("2"), 2.0);
  EXPECT_EQ(ParseScale("0.5"), 0.5);
  EXPECT_EQ(ParseScale("16"), 16.0);
  // 1/64 is a power of two, so the parsed double equals it exactly. It is accepted while 0.01
  // below is refused, just as 16 is accepted and 16.5 refused.
  EXPECT_EQ(ParseScale("0.015625"), 1.0 / 64);
  // The refused texts cover an empty string, numbers outside the range, values that are not
  // finite, characters left over after a valid start ("2x", "fitt") and a number too large for a
  // double.
  for (const char* bad : {"", "0", "-1", "0.01", "16.5", "nan", "inf", "2x", "fitt", "1e400"}) {
    EXPECT_THROW(ParseScale(bad), UsageError) << bad;
  }
}

TEST(FitScale, FitsTheUsableScreenAndKeepsSmallImagesAsBefore) {
  struct Case {
    const char* what;
    PixelSize image;
    PixelSize usable;
    // No value here means that the scale is to be fitted.
    std::optional<double> asked;
    double scale;
    // True only where an asked scale had to come down; a fitted scale below 1 leaves it false.
    bool reduced;
  };
  // A fitted scale below 1 is the smaller of the two side ratios: 1165 x 859 on 1024 x 768 gives
  // 1024/1165 = 0.879 and 768/859 = 0.894, so the width decides. Small images take whole scales:
  // 64 x 48 at 2 would be 128 wide, too much for a 100 x 100 screen, which leaves 1.
  const Case cases[] = {
      {"a small image: the largest of 1..4 within 640 x 480", {64, 48}, {1024, 768}, std::nullopt, 4, false},
      {"within 640 x 480 at 2", {300, 200}, {1024, 768}, std::nullopt, 2, false},
      {"beyond 640 x 480 but on the screen: 1", {800, 600}, {1024, 768}, std::nullopt, 1, false},
      {"harvesters.gif on a 1024 x 768 screen", {1165, 859}, {1024, 768}, std::nullopt, 1024.0 / 1165, false},
      {"max-width.gif: 65535 x 1", {65535, 1}, {1024, 768}, std::nullopt, 1024.0 / 65535, false},
      {"a tall column", {1, 65535}, {1024, 768}, std::nullopt, 768.0 / 65535, false},
      {"a small screen limits even small images", {64, 48}, {100, 100}, std::nullopt, 1, false},
      {"a screen smaller than the image at 1", {64, 48}, {32, 48}, std::nullopt, 0.5, false},
      {"an unknown screen limits nothing", {2000, 2000}, {0, 0}, std::nullopt, 1, false},
      {"an asked scale that fits is kept", {64, 48}, {1024, 768}, 2.5, 2.5, false},
      {"a fraction asked is kept", {1165, 859}, {1024, 768}, 0.5, 0.5, false},
      {"an asked scale too large is reduced", {1165, 859}, {1024, 768}, 2, 1024.0 / 1165, true},
      {"an asked scale on an unknown screen is kept", {1165, 859}, {0, 0}, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FittedScale fitted = FitScale(c.image, c.usable, c.asked);
    EXPECT_DOUBLE_EQ(fitted.scale, c.scale);
    EXPECT_EQ(fitted.reduced, c.reduced);
    // A width of 0 marks an unknown screen, which sets no limit to check against.
    if (c.usable.width > 0) {
      // The rounded window is compared, not the exact product, because rounding up by one pixel
      // would already spill over the screen.
      const PixelSize window = WindowSize(c.image, fitted.scale);
      EXPECT_LE(window.width, c.usable.width);
      EXPECT_LE(window.height, c.usable.height);
    }
  }
}

TEST(WindowSize, RoundsAndIsNeverEmpty) {
  EXPECT_EQ(WindowSize({64, 48}, 4).width, 256);
  EXPECT_EQ(WindowSize({1165, 859}, 1024.0 / 1165).width, 1024);
  // 859 * 1024 / 1165 = 755.04, which rounds to 755.
  EXPECT_EQ(WindowSize({1165, 859}, 1024.0 / 1165).height, 755);
  EXPECT_EQ(WindowSize({65535, 1}, 1024.0 / 65535).width, 1024);
  // The height comes to 0.016 and would round to 0, so it is held at 1; likewise 3 * 0.1 = 0.3
  // below.
  EXPECT_EQ(WindowSize({65535, 1}, 1024.0 / 65535).height, 1);
  EXPECT_EQ(WindowSize({3, 3}, 0.1).width, 1);
}

TEST(ImageCoordinate, MapsWindowPixelsOntoImagePixels) {
  EXPECT_EQ(ImageCoordinate(0, 256, 64), 0);
  // The position scales by image size over window size and drops the fraction: 7 * 64 / 256 = 1.75
  // gives 1.
  EXPECT_EQ(ImageCoordinate(7, 256, 64), 1);  // scale 4
  EXPECT_EQ(ImageCoordinate(255, 256, 64), 63);
  EXPECT_EQ(ImageCoordinate(1023, 1024, 65535), 65471);  // scaled down: every 64th pixel
  EXPECT_EQ(ImageCoordinate(2, 3, 2), 1);  // scale 1.5
  EXPECT_EQ(ImageCoordinate(1, 3, 2), 0);
  // A window with no width has no ratio to scale by, and the answer is 0.
  EXPECT_EQ(ImageCoordinate(5, 0, 10), 0);
}

// Images every millisecond for a second: at most one present a refresh
// period, and the last image is on the screen within a period.
TEST(PresentPacer, PresentsAtMostOncePerRefreshAndShowsTheLatestImage) {
  using Clock = PresentPacer::Clock;
  const Clock::duration period = RefreshPeriod(60);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(period).count(), 16666);
  EXPECT_EQ(RefreshPeriod(0), period) << "an unknown rate counts as 60 Hz";

  PresentPacer pacer(period);
  // All times are made up from this point, so the test never sleeps and gives the same result on a
  // slow machine.
  const Clock::time_point start{};
  EXPECT_FALSE(pacer.Due(start)) << "nothing waits yet";
  EXPECT_EQ(pacer.TimeUntilDue(start), std::nullopt);
  int presents = 0;
  Clock::time_point last_present{};
  Clock::time_point now = start;
  for (int ms = 0; ms < 1000; ++ms) {
    now = start + std::chrono::milliseconds(ms);
    // An image arrives every step, even while an earlier one still waits for its present.
    pacer.ImageArrived();
    if (pacer.Due(now)) {
      EXPECT_TRUE(presents == 0 || now - last_present >= period);
      pacer.Presented(now);
      last_present = now;
      ++presents;
    }
  }
  // In steps of 1 ms a period of 16.67 ms is first over after 17 ms. Presenting at 0, 17, 34 and
  // so on to 986 makes 59; the bounds leave a little room around that.
  EXPECT_GE(presents, 55);
  EXPECT_LE(presents, 61);
  // The last image waits no longer than what is left of the period.
  ASSERT_TRUE(pacer.pending());
  const auto wait = pacer.TimeUntilDue(now);
  ASSERT_TRUE(wait.has_value());
  EXPECT_LE(*wait, period);
  EXPECT_TRUE(pacer.Due(now + *wait));
  // The wait is exact: a microsecond before its end the image must still be held back.
  EXPECT_FALSE(pacer.Due(now + *wait - std::chrono::microseconds(1)));
}

TEST(PresentPacer, AnImageAfterAQuietSpellShowsAtOnce) {
  using Clock = PresentPacer::Clock;
  PresentPacer pacer(RefreshPeriod(60));
  const Clock::time_point start{};
  pacer.ImageArrived();
  EXPECT_TRUE(pacer.Due(start)) << "the first image";
  pacer.Presented(start);
  pacer.ImageArrived();
  // 5 ms lies inside the 16.67 ms period that began with the present at the start; 500 ms lies far
  // beyond it.
  EXPECT_FALSE(pacer.Due(start + std::chrono::milliseconds(5)));
  EXPECT_TRUE(pacer.Due(start + std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace kestrix
