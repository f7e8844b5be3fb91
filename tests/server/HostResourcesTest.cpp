// What the library says about itself: the embedded toolbox bitmap and the
// file version.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

using ResourcesTest = HostTest;

// Builds the value byte by byte, least significant first, so neither the machine's byte order nor
// the alignment of the address matters; the bitmap fields read below sit at offsets such as 2 and
// 14. Each byte is widened before its shift, which keeps a top byte of 0x80 or more out of the
// sign bit of an int.
std::uint32_t Little32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}
std::uint16_t Little16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

TEST_F(ResourcesTest, TheToolboxImageIsASixteenColourBitmapOfSixteenByFifteen) {
  const std::uint8_t* bytes = nullptr;
  UINT size = 0;
  ASSERT_EQ(Library().VelmoraGetResource(kToolboxBitmapResourceId, &bytes, &size), S_OK);
  // 14 bytes of file header plus 40 of information header; stopping here on a shorter block keeps
  // the fixed offsets below, up to byte 49, in bounds.
  ASSERT_GE(size, 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(Little32(bytes + 2), size);
  EXPECT_EQ(Little32(bytes + 14), 40u);   // information header
  EXPECT_EQ(Little32(bytes + 18), 16u);   // width
  EXPECT_EQ(Little32(bytes + 22), 15u);   // height
  EXPECT_EQ(Little16(bytes + 28), 4);     // bits a pixel
  EXPECT_EQ(Little32(bytes + 46), 16u);   // colours
  // The pixels start after both headers and a palette of 16 entries of 4 bytes: 118.
  EXPECT_EQ(Little32(bytes + 10), 14u + 40u + 64u);
  // A row of 16 pixels at 4 bits takes 8 bytes, already a multiple of four, so no padding: 118 +
  // 120 = 238.
  EXPECT_EQ(size, 14u + 40u + 64u + 8u * 15u);
}

TEST_F(ResourcesTest, TheToolboxImageDecodesAsABitmap) {
  if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::uint8_t* bytes = nullptr;
  UINT size = 0;
  ASSERT_EQ(Library().VelmoraGetResource(kToolboxBitmapResourceId, &bytes, &size), S_OK);
  TempFolder folder("velmora-bitmap");
  const auto path = folder.path() / "toolbox.bmp";
  {
    // The inner scope closes the stream, so the bytes are flushed before convert opens the file.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes), size);
  }
  // %k is the number of distinct colours; error text joins the output so that a failed parse shows
  // it.
  const std::string command = "/usr/bin/convert '" + path.string() + "' -format '%w %h %k' info: 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char output[256] = {};
  // Reading one byte less than the zeroed buffer holds keeps it terminated for the failure
  // message.
  const std::size_t length = std::fread(output, 1, sizeof output - 1, pipe);
  ::pclose(pipe);
  int width = 0;
  int height = 0;
  int colours = 0;
  ASSERT_EQ(std::sscanf(std::string(output, length).c_str(), "%d %d %d", &width, &height, &colours), 3) << output;
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 15);
  EXPECT_GE(colours, 4);  // the picture uses several of its sixteen colours
  EXPECT_LE(colours, 16);
}

TEST_F(ResourcesTest, OnlyTheToolboxImageIsThere) {
  // Start from non-empty values, so the checks prove that the failing call clears both outputs.
  const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(0x1);
  UINT size = 7;
  EXPECT_EQ(Library().VelmoraGetResource(30001, &bytes, &size), E_INVALIDARG);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Library().VelmoraGetResource(kToolboxBitmapResourceId, nullptr, &size), E_POINTER);
  EXPECT_EQ(Library().VelmoraGetResource(kToolboxBitmapResourceId, &bytes, nullptr), E_POINTER);
}

TEST_F(ResourcesTest, TheFileVersionIsOneZeroZeroZero) {
  VelmoraFileVersion version{};
  ASSERT_EQ(Library().VelmoraGetFileVersion(&version), S_OK);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 0);
  EXPECT_EQ(version.build, 0);
  EXPECT_EQ(version.revision, 0);
  EXPECT_STREQ(version.text, "1.00");
  EXPECT_EQ(Library().VelmoraGetFileVersion(nullptr), E_POINTER);
}

}  // namespace
}  // namespace velmora::test
