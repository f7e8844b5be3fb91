// The program's PNG output, read back with libpng.
#include <gtest/gtest.h>

#include <filesystem>

#include "Cli.h"
#include "PngWriter.h"
#include "tests/apps/PngRead.h"
#include "tests/support/GifBuilder.h"

namespace kestrix {
namespace {

// Writes small images with WritePng and checks the result from outside: the pixels through libpng,
// and failures through the exception text and the folder's contents.
TEST(WritePng, WritesEveryPixelExactly) {
  velmora::test::TempFolder folder("kestrix-png");
  FrameImage image{5, 3, {}};
  // Fifteen different values, so a swapped, shifted or repeated pixel shows up in the comparison.
  for (int i = 0; i < 15; ++i) image.pixels.push_back(static_cast<velmora::Color>(i * 0x0B1D37) & 0xFFFFFF);
  image.pixels[0] = 0xFFFFFF;
  image.pixels[1] = 0x000000;
  image.pixels[2] = 0x0000FF;  // red, in the low byte
  const auto path = folder / "x.png";
  WritePng(path, image);
  const auto read = velmora::test::ReadPng(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->width, 5);
  EXPECT_EQ(read->height, 3);
  EXPECT_EQ(read->pixels, image.pixels);
}

TEST(WritePng, FailsWithTheFileNameAndLeavesNothingBehind) {
  velmora::test::TempFolder folder("kestrix-png");
  const FrameImage one_pixel{1, 1, {0x123456}};
  try {
    // The parent folder does not exist, so the file cannot be created; the message has to carry
    // the path.
    WritePng(folder / "missing-dir" / "x.png", one_pixel);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("missing-dir/x.png"), std::string::npos) << failure.what();
  }
  EXPECT_THROW(WritePng(folder / "empty.png", FrameImage{}), Failure);
  // Covers both failures above: no partial file, and no missing-dir made on the way.
  EXPECT_TRUE(folder.Entries().empty());
}

}  // namespace
}  // namespace kestrix
