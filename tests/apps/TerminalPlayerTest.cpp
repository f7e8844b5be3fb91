// kestrix play where no display can be opened: one line says so, and the
// animation plays in the terminal in 24-bit colour, two pixels a cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/ProgramRun.h"
#include "tests/apps/ReferencePlayback.h"
#include "tests/apps/TerminalDecode.h"

namespace velmora::test {
namespace {

// No X or Wayland display, and SDL held to X11 so no other video driver
// (a console's KMS) can open a screen on the machine running the tests.
ProcessOptions WithoutDisplay(std::optional<std::string> input = std::nullopt) {
  ProcessOptions options;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.set_env = {{"SDL_VIDEODRIVER", "x11"}};
  options.stdin_text = std::move(input);
  options.timeout = std::chrono::seconds(60);
  return options;
}

// The image a half-block picture stands for.
RgbImage PictureOf(const HalfBlockRows& rows, int height) {
  RgbImage image;
  image.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(height), 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t x = 0; x < rows[r].size() && static_cast<int>(x) < image.width; ++x) {
      const int upper_y = static_cast<int>(2 * r);
      if (upper_y < height) image.pixels[static_cast<std::size_t>(upper_y * image.width) + x] = rows[r][x].upper;
      if (upper_y + 1 < height && rows[r][x].lower) {
        image.pixels[static_cast<std::size_t>((upper_y + 1) * image.width) + x] = *rows[r][x].lower;
      }
    }
  }
  return image;
}

std::string StatusLine(const std::string& picture) {
  const std::size_t at = picture.rfind("frame ");
  return at == std::string::npos ? std::string() : picture.substr(at, picture.find('\n', at) - at);
}

TEST(TerminalPlayer, SaysSoInOneLineAndPlaysOneCycleWhenInputEnds) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  const ProcessResult result = RunKestrix({"play", gif}, WithoutDisplay());
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> err_lines = Lines(result.err);
  ASSERT_EQ(err_lines.size(), 1u) << result.err;
  EXPECT_NE(err_lines[0].find("no display"), std::string::npos) << result.err;
  EXPECT_NE(err_lines[0].find("playing in the terminal"), std::string::npos) << result.err;

  // The blank display before the first tick, then each frame once.
  const std::vector<std::string> pictures = SplitRedraws(result.out);
  const std::vector<PresentedImage> expected = PlayInProcess(gif, 4);
  ASSERT_EQ(pictures.size(), 5u) << result.out;
  EXPECT_EQ(StatusLine(pictures[0]), "frame 0/4  playing");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const HalfBlockRows rows = DecodeHalfBlockRows(pictures[i + 1]);
    ASSERT_EQ(rows.size(), 5u);  // 10 pixel rows
    EXPECT_TRUE(PictureOf(rows, 10) == expected[i].image);
    EXPECT_TRUE(StatusLine(pictures[i + 1]).starts_with("frame " + std::to_string(i + 1) + "/4")) << pictures[i + 1];
  }
}

TEST(TerminalPlayer, QOnStandardInputQuitsAtOnce) {
  TempFolder folder("kestrix-terminal");
  // Two frames of 30 s each: a player that missed the q would run on.
  const std::string gif = folder
                              .Write("slow.gif", GifBuilder(2, 2)
                                                     .GlobalPalette({{0, 0, 0}, {255, 255, 255}})
                                                     .Gce({.delay_cs = 3000})
                                                     .Image({.width = 2, .height = 2, .indices = {0, 1, 1, 0}})
                                                     .Gce({.delay_cs = 3000})
                                                     .Image({.width = 2, .height = 2, .indices = {1, 0, 0, 1}})
                                                     .Trailer()
                                                     .Bytes())
                              .string();
  ProcessOptions options = WithoutDisplay("q");
  options.timeout = std::chrono::seconds(20);
  const ProcessResult result = RunKestrix({"play", gif}, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.find("frame 2/2"), std::string::npos) << result.out;
}

TEST(TerminalPlayer, KeysOnStandardInputSteerTheControl) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  // Home stops the running animation on frame 1 at once (whether or not its
  // first tick came yet); n twice then shows frames 2 and 3 by hand. The
  // input ends with the animation stopped, so the player ends there. (Keys
  // read together are drawn once, with what they left on the display.)
  const ProcessResult result = RunKestrix({"play", gif}, WithoutDisplay("\x1b[Hnn"));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> pictures = SplitRedraws(result.out);
  ASSERT_GE(pictures.size(), 2u) << result.out;
  EXPECT_EQ(StatusLine(pictures.back()), "frame 3/4  stopped");
  EXPECT_TRUE(PictureOf(DecodeHalfBlockRows(pictures.back()), 10) == PlayInProcess(gif, 3).at(2).image);
}

}  // namespace
}  // namespace velmora::test
