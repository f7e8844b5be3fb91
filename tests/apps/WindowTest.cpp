// kestrix play in a real window: under a virtual X server (Xvfb), the
// screenshot of the screen, taken from the X server with ImageMagick's
// import, shows the GIF's first frame pixel for pixel at the chosen scale.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/PngRead.h"
#include "tests/apps/Process.h"
#include "tests/apps/ReferencePlayback.h"
#include "tests/support/GifBuilder.h"
#include "tests/support/VirtualDisplay.h"

namespace velmora::test {
namespace {

// Where `needle` stands in `haystack` pixel for pixel, if anywhere.
std::optional<std::pair<int, int>> Find(const RgbImage& haystack, const RgbImage& needle) {
  // Positions are tried row by row, so the topmost match wins, then the leftmost. A needle of 24 x
  // 18 on a 160 x 120 screen is tried at tops 0 to 102 and lefts 0 to 136. If it is larger than
  // the haystack on either side, no position is tried and nothing is found.
  for (int top = 0; top + needle.height <= haystack.height; ++top) {
    for (int left = 0; left + needle.width <= haystack.width; ++left) {
      bool same = true;
      for (int y = 0; y < needle.height && same; ++y) {
        for (int x = 0; x < needle.width && same; ++x) same = haystack.At(left + x, top + y) == needle.At(x, y);
      }
      if (same) return std::make_pair(left, top);
    }
  }
  return std::nullopt;
}

// Each pixel becomes a block of scale x scale equal pixels, because the integer division maps
// output columns 0, 1 and 2 back to column 0 at scale 3. Nothing is blended, so the result can be
// compared exactly. Pixels are appended row by row, and only whole scales of at least 1 work.
RgbImage Scaled(const RgbImage& image, int scale) {
  RgbImage out;
  out.width = image.width * scale;
  out.height = image.height * scale;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) out.pixels.push_back(image.At(x / scale, y / scale));
  }
  return out;
}

// Screenshots of `display` until `shows` accepts one, the player ends or 30 s
// pass; whether one was accepted.
template <typename Predicate>
bool ScreenShows(const std::string& display, BackgroundProcess& player, const std::filesystem::path& folder,
                 Predicate shows) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A player that has ended can no longer show anything, so the wait stops at once instead of
  // using up the 30 s.
  while (player.Running() && std::chrono::steady_clock::now() < deadline) {
    // The pause stands before the shot so that failed attempts, which go back to the top of the
    // loop, are spaced out too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto shot = folder / "screen.png";
    const ProcessResult grab = RunProcess({kImport, "-display", display, "-window", "root", shot.string()});
    // A failed grab is no verdict on the player; the next round tries again until the deadline.
    if (grab.exit_code != 0) continue;
    // The predicate sees only screenshots that could be read; any other counts as not yet shown.
    if (const auto screen = ReadPng(shot); screen && shows(*screen)) return true;
  }
  return false;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Images larger than the screen open a window that fits it, scaled down,
// never the terminal: one of 400 x 300 fills a 320 x 240 screen (its four
// areas, split at a quarter of each side, in the four corners and the split
// at 80, 60), and one of 65535 x 1 pixels shows as a line across it.
TEST(WindowPlayer, ImagesLargerThanTheScreenAreScaledToFitIt) {
  if (!std::filesystem::exists(kXvfb) || !std::filesystem::exists(kImport)) {
    GTEST_SKIP() << "needs Xvfb and ImageMagick's import (Debian xvfb, imagemagick)";
  }
  TempFolder folder("kestrix-window");
  const std::vector<Rgb> palette = {{250, 40, 20}, {20, 90, 250}, {30, 200, 30}, {250, 250, 0}};
  Bytes quadrants(400 * 300);
  for (int y = 0; y < 300; ++y) {
    // The two comparisons make the palette index: 0 upper left, 1 upper right, 2 lower left, 3
    // lower right. The split at 100, 75 lands at 80, 60 when 400 x 300 shrinks by 0.8 to 320 x
    // 240.
    for (int x = 0; x < 400; ++x) quadrants[static_cast<std::size_t>(y * 400 + x)] = static_cast<std::uint8_t>((y >= 75) * 2 + (x >= 100));
  }
  const std::string large = folder
                                .Write("large.gif", GifBuilder(400, 300)
                                                        .GlobalPalette(palette)
                                                        .Gce({.delay_cs = 6000})
                                                        .Image({.width = 400, .height = 300, .indices = quadrants})
                                                        .Trailer()
                                                        .Bytes())
                                .string();
  // 65535 is the largest width a GIF's 16-bit size field can hold. Scaled to 320 columns, the
  // height of 1 would shrink to a small fraction of a pixel, yet a row must still show.
  const std::string line = folder
                               .Write("line.gif", GifBuilder(65535, 1)
                                                      .GlobalPalette(palette)
                                                      .Gce({.delay_cs = 6000})
                                                      .Image({.width = 65535, .height = 1, .indices = Fill(65535, 0)})
                                                      .Trailer()
                                                      .Bytes())
                               .string();
  // Both players below use this one screen in turn. It is declared outside their blocks so that it
  // outlives each of them.
  VirtualDisplay display(320, 240);
  ASSERT_TRUE(display.name().has_value()) << "Xvfb did not start";
  ProcessOptions options;
  options.set_env = {{"DISPLAY", *display.name()}};
  // Values inherited from the machine running the tests could otherwise send SDL to a Wayland
  // session or another video driver instead of this display.
  options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  const auto colour = [&](int index) { return velmora::Rgb(palette[index].r, palette[index].g, palette[index].b); };

  {
    BackgroundProcess player({KESTRIX_PROGRAM, "play", large}, options, folder / "large.out", folder / "large.err");
    EXPECT_TRUE(ScreenShows(*display.name(), player, folder.path(), [&](const RgbImage& screen) {
      // The corners show that the whole image is on the screen, and the pixels at 79, 59 and 80,
      // 60 pin the scale. An image cropped at scale 1 would have its split at 100, 75, so 80, 60
      // would still have colour 0.
      return screen.At(0, 0) == colour(0) && screen.At(319, 0) == colour(1) && screen.At(0, 239) == colour(2) &&
             screen.At(319, 239) == colour(3) && screen.At(79, 59) == colour(0) && screen.At(80, 60) == colour(3);
    })) << ReadText(folder / "large.err");
    EXPECT_EQ(player.Stop(), 0);
    // Falling back to the terminal writes a notice to standard error, so empty output here also
    // shows that the window was used.
    EXPECT_EQ(ReadText(folder / "large.err"), "");
  }
  {
    BackgroundProcess player({KESTRIX_PROGRAM, "play", line}, options, folder / "line.out", folder / "line.err");
    EXPECT_TRUE(ScreenShows(*display.name(), player, folder.path(), [&](const RgbImage& screen) {
      // The row on which the line lies is not fixed, so each one is tried. A row counts only if
      // all its pixels have the line's colour, which means that the line spans the full width.
      for (int y = 0; y < screen.height; ++y) {
        int run = 0;
        for (int x = 0; x < screen.width; ++x) run += screen.At(x, y) == colour(0) ? 1 : 0;
        if (run == screen.width) return true;
      }
      return false;
    })) << ReadText(folder / "line.err");
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(ReadText(folder / "line.err"), "") << "no terminal while a display is there";
  }
}

TEST(WindowPlayer, TheScreenShowsTheFirstFramePixelForPixel) {
  if (!std::filesystem::exists(kXvfb) || !std::filesystem::exists(kImport)) {
    GTEST_SKIP() << "needs Xvfb and ImageMagick's import (Debian xvfb, imagemagick)";
  }
  TempFolder folder("kestrix-window");
  // Frame 1 stays a minute, so the screenshot cannot miss it; frame 2 would
  // look different. Transparent pixels show the white background; pure
  // black and pure white are opaque colours of the frame.
  Bytes first(8 * 6);
  // The five colours repeat along rows of 8 pixels, so each row starts three colours further on
  // than the one above: 0, 3, 1, 4, 2, 0. A picture shifted by a pixel or with its rows out of
  // place would therefore not match.
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 5);
  const std::string gif = folder
                              .Write("window.gif", GifBuilder(8, 6)
                                                       .GlobalPalette({{0, 0, 0}, {255, 255, 255}, {250, 40, 20},
                                                                       {20, 90, 250}, {255, 0, 255}})
                                                       .Netscape()
                                                       .Gce({.delay_cs = 6000, .disposal = 1, .transparent = 4})
                                                       .Image({.width = 8, .height = 6, .indices = first})
                                                       .Gce({.delay_cs = 6000})
                                                       .Image({.left = 2, .top = 2, .width = 2, .height = 2,
                                                               .indices = Fill(4, 3)})
                                                       .Trailer()
                                                       .Bytes())
                              .string();
  // The expected picture comes from playing the same file inside the test process, so the window
  // is compared with the library's own composed frame, background included.
  const std::vector<PresentedImage> reference = PlayInProcess(gif, 1);
  ASSERT_EQ(reference.size(), 1u);
  // At 3 the 8 x 6 image takes 24 x 18 pixels, well within the 160 x 120 screen, so the asked
  // scale need not be reduced.
  constexpr int kScale = 3;
  const RgbImage expected = Scaled(reference[0].image, kScale);

  VirtualDisplay display(160, 120);
  ASSERT_TRUE(display.name().has_value()) << "Xvfb did not start";
  ProcessOptions options;
  options.set_env = {{"DISPLAY", *display.name()}};
  options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  BackgroundProcess player({KESTRIX_PROGRAM, "play", gif, "--scale", std::to_string(kScale)}, options,
                           folder / "player.out", folder / "player.err");

  std::optional<std::pair<int, int>> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!found && player.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto shot = folder / "screen.png";
    const ProcessResult grab = RunProcess({kImport, "-display", *display.name(), "-window", "root", shot.string()});
    if (grab.exit_code != 0) continue;
    // Any position on the screen is accepted, since the test fixes what the window shows and not
    // where it stands.
    if (const auto screen = ReadPng(shot)) found = Find(*screen, expected);
  }
  // The loop also ends without a match when the player exits early, so this can fail well before
  // the 30 s are over.
  ASSERT_TRUE(found.has_value()) << "the first frame never showed on the screen";
  EXPECT_EQ(player.Stop(), 0) << "SIGTERM closes the window like a click on its close box";
}

}  // namespace
}  // namespace velmora::test
