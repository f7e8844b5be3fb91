// The picture loader: the first frame of a GIF file (one image in its own
// rectangle, or every image of the frame composed), display-order rows, the
// transparent index of its graphic-control block, the rows a cut-off image
// kept, its palette (shared when identical) and the refusal of oversized and
// undecodable files.
#include "platform/gif/PictureLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <functional>
#include <random>
#include <string>

#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/base/Limits.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/Failures.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

// Gives each test its own folder_, since gtest builds a new fixture object per test, and turns GIF
// bytes into a loaded picture by way of a real file there. Both Load overloads and Path write to
// the one name picture.gif, so tests holding several pictures at once compare pictures that came
// from the same path.
class PictureLoaderTest : public ::testing::Test {
 protected:
  PictureRef Load(const GifBuilder& gif) { return LoadPicture(gif.WriteTo(folder_ / "picture.gif").string()); }
  PictureRef Load(const Bytes& bytes) { return LoadPicture(folder_.Write("picture.gif", bytes).string()); }
  std::string Path(const Bytes& bytes) { return folder_.Write("picture.gif", bytes).string(); }

  TempFolder folder_;
};

TEST_F(PictureLoaderTest, EmptyNameGivesTheEmptyPicture) {
  const PictureRef picture = LoadPicture("");
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(Handle(picture), 0u);
}

TEST_F(PictureLoaderTest, ReadsAnOpenFileWithoutANameFromItsStart) {
  const Bytes gif = GifBuilder(2, 1).Image({.width = 2, .height = 1, .indices = {1, 0}}).Trailer().Bytes();
  const std::string path = (folder_ / "frame.GIF").string();
  files::ExclusiveFile file = files::ExclusiveFile::CreateUnlinked(path);
  file.WriteAtStart(gif);
  // Offset 5 is the last byte of the six-byte signature "GIF89a". A loader that read on from the
  // current position would meet "a" first and refuse the file, so the checks below pass only if it
  // reads from byte 0.
  ASSERT_EQ(::lseek(file.descriptor(), 5, SEEK_SET), 5);  // its position does not matter
  const PictureRef picture = LoadPicture(file.descriptor(), path);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), 2);
  EXPECT_EQ(PictureIndices(picture), (std::vector<int>{1, 0}));
  // A read that fails is the platform's failure, not a cut-off image.
  const files::FaultHook saved = files::SetFaultHook(
      [](files::FileOperation operation, std::string_view) { return operation == files::FileOperation::Read ? EIO : 0; });
  // The fault hook is set through a free function, not on this file, so it stays in force until it
  // is put back. The check is an EXPECT and not an ASSERT so that a failure still reaches the line
  // that restores it.
  EXPECT_TRUE(FailsWith(ErrorCode::DeviceIO, [&] { LoadPicture(file.descriptor(), path); }));
  files::SetFaultHook(saved);
}

// Given the length written, the loader reads no byte behind it: what lies
// there (here the rest of the same image) is as good as absent, so every
// length loads what the file cut at that length loads. A read that fails is
// still the platform's failure.
TEST_F(PictureLoaderTest, AnOpenFileIsReadNoFurtherThanTheLengthGiven) {
  // The fixed seed makes the indices the same on every run, because the standard defines the exact
  // output of std::mt19937.
  std::mt19937 rng(5);
  Bytes indices(8 * 8);
  for (auto& v : indices) v = static_cast<std::uint8_t>(rng() % 4);
  GifBuilder builder(8, 8);
  builder.GlobalPalette(DistinctPalette(4)).Gce({.transparent = 3});
  // Sub-blocks of 5 bytes spread the data of the 64 pixels over several blocks, so the lengths
  // tried below end on length bytes, inside block data and between blocks, as well as inside the
  // header, colour table and control block.
  const Bytes gif = builder.Image({.width = 8, .height = 8, .indices = indices, .sub_block_size = 5}).Trailer().Bytes();
  const std::string path = (folder_ / "frame.GIF").string();
  files::ExclusiveFile file = files::ExclusiveFile::CreateUnlinked(path);
  file.WriteAtStart(gif);
  // What a load gives: the indices, or the error's number.
  const auto outcome = [](const std::function<PictureRef()>& load) {
    // Folds a refusal into the same type as a picture, so one comparison covers both and also
    // tells which error came. Error number 5 would give {-1005}, which no list of byte-sized
    // indices can equal.
    try {
      return PictureIndices(load());
    } catch (const Error& error) {
      return std::vector<int>{-1000 - static_cast<int>(error.number())};
    }
  };
  // Runs from 0 to gif.size() inclusive: the first round gives an empty file, which is refused,
  // and the last the whole one. The open file holds the complete GIF throughout, so reading too
  // far would find a valid continuation and give more than the cut copy does.
  for (std::size_t length = 0; length <= gif.size(); ++length) {
    const Bytes cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(length));
    const std::vector<int> want = outcome([&] { return LoadPicture(Path(cut)); });
    EXPECT_EQ(outcome([&] { return LoadPicture(file.descriptor(), path, length); }), want) << "length " << length;
  }
  // Compares the full length with the indices themselves. The loop only shows that two loads
  // agree, which they would also do if both failed in the same way each time.
  EXPECT_EQ(outcome([&] { return LoadPicture(file.descriptor(), path, gif.size()); }), AsInts(indices));
  const files::FaultHook saved = files::SetFaultHook(
      [](files::FileOperation operation, std::string_view) { return operation == files::FileOperation::Read ? EIO : 0; });
  EXPECT_TRUE(FailsWith(ErrorCode::DeviceIO, [&] { LoadPicture(file.descriptor(), path, gif.size()); }));
  files::SetFaultHook(saved);
}

TEST_F(PictureLoaderTest, FailuresAreTold) {
  EXPECT_TRUE(FailsWith(ErrorCode::FileNotFound, [&] { LoadPicture((folder_ / "missing.gif").string()); }));
  // Here the path is the folder itself, which exists but cannot be read as a file, so the error
  // differs from that of a missing name.
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { LoadPicture(folder_.str()); }));

  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The cuts are counted from the 13 bytes of signature and screen descriptor. Length 20 leaves 7
  // of the 12 bytes of a four-colour table, 18 leaves 5 of the 10 bytes of the image descriptor,
  // and 24 keeps the descriptor and the code size byte but no data. In the last case the picture
  // is refused since no row decoded at all, whereas a cut-off image with some rows is accepted.
  const Case invalid[] = {
      {"empty_file", {}},
      {"not_a_gif", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
      {"screen_cut_off", {'G', 'I', 'F', '8', '9', 'a', 1, 0}},
      {"global_table_cut_off", GifBuilder(1, 1).GlobalPalette(DistinctPalette(4)).TruncateTo(20).Bytes()},
      {"no_image_before_trailer", GifBuilder(1, 1).Netscape().Gce({}).Trailer().Bytes()},
      {"no_image_and_no_trailer", GifBuilder(1, 1).Comment("x").Bytes()},
      {"stray_byte_before_image", GifBuilder(1, 1).Raw({0x00}).Image({.indices = {0}}).Trailer().Bytes()},
      {"zero_width_image", GifBuilder(1, 1).Image({.width = 0, .height = 1, .indices = {}}).Trailer().Bytes()},
      {"descriptor_cut_off", GifBuilder(4, 4).Image({.width = 4, .height = 4, .indices = Fill(16, 1)}).TruncateTo(18).Bytes()},
      {"no_row_decodes", GifBuilder(4, 4).Image({.width = 4, .height = 4, .indices = Fill(16, 1)}).TruncateTo(24).Bytes()},
      {"bad_code_size", GifBuilder(2, 2).Image({.width = 2, .height = 2, .indices = Fill(4, 1), .min_code_size = 9,
                                                .raw_data = Bytes{0xFF, 0xFF}}).Trailer().Bytes()},
  };
  for (const Case& c : invalid) {
    EXPECT_TRUE(FailsWith(ErrorCode::InvalidPicture, [&] { Load(c.bytes); })) << c.name;
  }
}

TEST_F(PictureLoaderTest, OneImageInItsOwnRectangle) {
  const Bytes first = Ramp(3, 2, 4);
  // A frame of one image gives a picture of that image's size: 3 x 2, not the 20 x 10 screen, and
  // the offset (5, 6) is dropped. With several images the picture starts at the screen's origin
  // instead, as the composed cases show.
  const PictureRef picture = Load(GifBuilder(20, 10)
                                      .GlobalPalette(DistinctPalette(4))
                                      .Image({.left = 5, .top = 6, .width = 3, .height = 2, .indices = first})
                                      .Trailer());
  ASSERT_NE(picture, nullptr);
  EXPECT_NE(Handle(picture), 0u);
  EXPECT_EQ(picture->width(), 3);
  EXPECT_EQ(picture->height(), 2);
  EXPECT_EQ(PictureIndices(picture), AsInts(first));
  EXPECT_EQ(picture->transparent_index(), -1);
}

// Frames of several images, with the picture each must give: its size and
// colours (-1 transparent), the screen being 4 x 4 unless said.
struct ComposedCase {
  const char* name;
  Bytes gif;
  int width;
  int height;
  // Row by row from the top left, width * height entries. Colours are compared and not indices, so
  // a case does not depend on how the loader arranges the palette of a composed picture.
  std::vector<int> colors;
  // Whether the picture must store a colour for each pixel, which is expected when its colours,
  // plus transparency if some pixel is uncovered, exceed the 256 entries of a palette.
  bool holds_colors = false;
};

// Builds the table for the composing test. The expected size runs from the screen's origin to the
// farthest right and bottom edge of the frame's images, clipped to the screen: images at (2, 1) of
// 2 x 1 and at (0, 0) of 1 x 1 give 4 x 2. An image wholly off the screen does not enlarge it, but
// one on the screen that fails to decode does.
std::vector<ComposedCase> ComposedCases() {
  const std::vector<Rgb> pal = DistinctPalette(4);
  const std::vector<Rgb> other = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {9, 9, 9}};
  const auto screen = [&](int w = 4, int h = 4) { return GifBuilder(w, h).GlobalPalette(pal); };
  // Turns indices into colours of the global palette, with -1 staying -1 for transparent. Pixels
  // from an image with its own table must be filled in separately.
  const auto c = [&](std::vector<int> indices) { return ColorsOf(indices, pal); };
  const auto image = [](int left, int top, int w, int h, Bytes indices) {
    return ImageSpec{.left = left, .top = top, .width = w, .height = h, .indices = std::move(indices)};
  };
  // 2 x 2 tiles with 256 colours each: together more than one palette holds.
  std::vector<Rgb> reds, greens;
  // The differing blue parts, 1 and 2, keep all 512 entries distinct, even at i = 0. The images
  // using them touch only indices 0 and 255 of one and 7 and 8 of the other, so four colours are
  // needed and one palette is enough: used colours count, not table sizes.
  for (int i = 0; i < 256; ++i) {
    reds.push_back({static_cast<std::uint8_t>(i), 0, 1});
    greens.push_back({0, static_cast<std::uint8_t>(i), 2});
  }
  ImageSpec red = image(0, 0, 2, 1, {0, 255});
  red.local_palette = reds;
  ImageSpec green = image(0, 1, 2, 1, {7, 8});
  green.local_palette = greens;
  ImageSpec local = image(2, 0, 1, 2, {2, 3});
  local.local_palette = other;
  std::vector<ImageSpec> many_colors;  // 3 images of 128 distinct colours
  // Each image fills one row, and k in the green part makes its 128 colours differ from those of
  // the others. Together they use 3 * 128 = 384 colours, more than 256 indices can name. The
  // screen has a fourth row that no image reaches, hence the expected height of 3.
  for (int k = 0; k < 3; ++k) {
    ImageSpec spec = image(0, k, 128, 1, Ramp(128, 1, 128));
    for (int i = 0; i < 128; ++i) spec.local_palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(k), 3});
    many_colors.push_back(spec);
  }
  GifBuilder many = GifBuilder(128, 4);
  for (const ImageSpec& spec : many_colors) many.Image(spec);
  std::vector<int> many_expected;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 128; ++i) many_expected.push_back(static_cast<int>(velmora::Rgb(i, k, 3)));
  }
  // Two rows of 128 colours each: 256 colours fill a palette; with an
  // uncovered pixel no index is left for transparency.
  const auto two_rows = [](int second_left) {
    GifBuilder gif(129, 2);
    // With both rows at left 0 the picture is 128 x 2 = 256 pixels, all covered. With the second
    // row moved right by 1 it is 129 x 2 = 258 pixels, two of which stay -1: the end of row 0 and
    // the start of row 1.
    std::vector<int> expected(static_cast<std::size_t>(second_left == 0 ? 256 : 258), -1);
    const int width = second_left == 0 ? 128 : 129;
    for (int k = 0; k < 2; ++k) {
      ImageSpec spec{.left = k * second_left, .top = k, .width = 128, .height = 1, .indices = Ramp(128, 1, 128)};
      for (int i = 0; i < 128; ++i) {
        spec.local_palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(k), 5});
        // Position of column i of image k in the picture. For the moved row, k = 1 and i = 0 give
        // 129 + 1 + 0 = 130, which is x = 1, y = 1, so entries 128 and 129 are never written.
        expected[static_cast<std::size_t>(k * width + k * second_left + i)] = static_cast<int>(velmora::Rgb(i, k, 5));
      }
      gif.Image(spec);
    }
    return std::make_pair(gif.Trailer().Bytes(), expected);
  };
  const auto [covered, covered_colors] = two_rows(0);
  const auto [uncovered, uncovered_colors] = two_rows(1);
  // In the opaque case the control block's index 1 is transparent only in the first image: {1, 2,
  // 1} gives -1, 2, -1, then the second image draws {1, 1} from x = 2, leaving -1, 2, 1, 1. In the
  // case that passes the screen's edge, only pixel (0, 0) of the image at (3, 3) lands on the 4 x
  // 4 screen. In the undecodable case the failed image draws nothing, yet its rectangle at left 1
  // still makes the picture 2 wide.
  return {
      {"256 colours covering the picture fit one palette", covered, 128, 2, covered_colors, false},
      {"256 colours and an uncovered pixel: a colour a pixel", uncovered, 129, 2, uncovered_colors, true},
      {"a far image makes the picture reach it",
       screen(20, 10).Image(image(2, 1, 2, 1, {1, 2})).Image(image(0, 0, 1, 1, {3})).Trailer().Bytes(), 4, 2,
       c({3, -1, -1, -1, -1, -1, 1, 2})},
      {"later images are opaque and drawn over earlier ones",
       screen().Gce({.transparent = 1}).Image(image(0, 0, 3, 1, {1, 2, 1})).Image(image(2, 0, 2, 1, {1, 1}))
           .Trailer().Bytes(),
       4, 1, c({-1, 2, 1, 1})},
      {"each image with its own colour table",
       screen().Image(image(0, 0, 2, 2, {0, 1, 2, 3})).Image(local).Trailer().Bytes(), 3, 2,
       [&] {
         // The image with its own table is one pixel wide at x = 2, so in a picture 3 wide its two
         // pixels are entries 2 and 5. They start as -1 and then take entries 2 and 3 of the local
         // table, not of the global one.
         std::vector<int> v = c({0, 1, -1, 2, 3, -1});
         v[2] = static_cast<int>(velmora::Rgb(0, 0, 200));
         v[5] = static_cast<int>(velmora::Rgb(9, 9, 9));
         return v;
       }()},
      {"comments and other extensions between the images are passed over",
       screen().Image(image(0, 0, 1, 1, {1})).Comment("c").Application("APP12345", "1.0", Bytes{1, 2})
           .Image(image(1, 0, 1, 1, {2})).Trailer().Bytes(),
       2, 1, c({1, 2})},
      {"a later image beyond the screen counts only where it is on it",
       screen().Image(image(0, 0, 2, 2, {1, 1, 1, 1})).Image(image(3, 3, 2, 2, {2, 2, 2, 2})).Trailer().Bytes(), 4, 4,
       c({1, 1, -1, -1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2})},
      {"a later image wholly beyond the screen adds nothing",
       screen().Image(image(0, 0, 2, 2, {1, 1, 1, 1})).Image(image(60000, 60000, 2, 2, {2, 2, 2, 2})).Trailer().Bytes(),
       2, 2, c({1, 1, 1, 1})},
      {"a graphic-control extension ends the frame",
       screen().Image(image(0, 0, 1, 1, {1})).Gce({}).Image(image(1, 0, 1, 1, {2})).Trailer().Bytes(), 1, 1, c({1})},
      {"a full-screen image ends the frame",
       screen().Image(image(0, 0, 1, 1, {1})).Image(image(0, 0, 4, 4, Fill(16, 2))).Trailer().Bytes(), 1, 1, c({1})},
      {"a later image that cannot be decoded adds nothing",
       screen().Image(image(0, 0, 1, 1, {1}))
           .Image({.left = 1, .width = 1, .height = 1, .indices = {}, .min_code_size = 9, .raw_data = Bytes{0xFF}})
           .Image(image(0, 1, 1, 1, {2})).Trailer().Bytes(),
       2, 2, c({1, -1, 2, -1})},
      {"a first image that decodes nothing leaves the later ones",
       screen().Image({.width = 2, .height = 1, .indices = {}, .raw_data = Bytes{0xFF, 0xFF, 0xFF}})
           .Image(image(1, 1, 1, 1, {3})).Trailer().Bytes(),
       2, 2, c({-1, -1, -1, 3})},
      {"tables of 256 colours whose used colours fit one palette",
       GifBuilder(2, 2).Image(red).Image(green).Trailer().Bytes(), 2, 2,
       {static_cast<int>(velmora::Rgb(0, 0, 1)), static_cast<int>(velmora::Rgb(255, 0, 1)),
        static_cast<int>(velmora::Rgb(0, 7, 2)), static_cast<int>(velmora::Rgb(0, 8, 2))}},
      {"more colours than one palette holds: a colour a pixel", many.Trailer().Bytes(), 128, 3, many_expected,
       true},
  };
}

TEST_F(PictureLoaderTest, EveryImageOfTheFrameIsComposedInOrder) {
  for (const ComposedCase& c : ComposedCases()) {
    SCOPED_TRACE(c.name);
    const PictureRef picture = Load(c.gif);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), c.width);
    EXPECT_EQ(picture->height(), c.height);
    EXPECT_EQ(picture->holds_colors(), c.holds_colors);
    // A case with an empty colour list would be checked for size and storage only.
    if (!c.colors.empty()) {
      EXPECT_EQ(PictureColors(picture), c.colors);
    }
  }
}

TEST_F(PictureLoaderTest, ComposedFrameCutOffShowsEarlierImagesAndTheDecodedRows) {
  // The second image (index 2) is cut off after some rows: what decoded is
  // drawn over the first, the rest of the first still shows, and nothing
  // shows where neither draws.
  const std::vector<Rgb> pal = DistinctPalette(4);
  std::mt19937 rng(5);
  Bytes noise(16 * 16);
  // Indices run from 1 to 3 and never 0, so a pixel drawn from zeroed storage that was never
  // decoded would show palette entry 0 and fail the comparison below.
  for (auto& v : noise) v = static_cast<std::uint8_t>(1 + rng() % 3);
  GifBuilder gif = GifBuilder(16, 16).GlobalPalette(pal);
  gif.Image({.width = 16, .height = 2, .indices = Fill(32, 1)});
  // The size before the second image is added is the offset of its descriptor, from which the cuts
  // are counted.
  const std::size_t second = gif.Size();
  gif.Image({.top = 1, .width = 16, .height = 15, .indices = Bytes(noise.begin(), noise.begin() + 240),
             .sub_block_size = 20});
  // Each data sub-block takes 21 bytes, a length byte and 20 of data. The first cut keeps the
  // descriptor (10), the code size (1) and one whole sub-block; the second keeps two whole
  // sub-blocks and 5 bytes of the third, so it breaks inside a block.
  for (std::size_t keep : {second + 10 + 1 + 21, second + 10 + 1 + 21 * 2 + 5}) {
    SCOPED_TRACE("cut at " + std::to_string(keep));
    // Each cut starts from a copy of the whole file, because the second cut is longer than the
    // first and could not be made from an already shortened builder.
    GifBuilder cut = gif;
    const PictureRef picture = Load(cut.TruncateTo(keep));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->width(), 16);
    // The cut-off image's rectangle counts in full: top 1 plus height 15 gives 16, however few of
    // its rows decoded.
    ASSERT_EQ(picture->height(), 16);
    const std::vector<int> colors = PictureColors(picture);
    // Becomes the last row whose first pixel shows a colour. Row 1 is covered by the first image
    // anyway, so only a value above 1 proves that the second image drew something, and a value
    // below 15 proves that its last row is missing.
    int drawn_rows = 0;
    for (int y = 1; y < 16; ++y) {
      if (colors[static_cast<std::size_t>(y * 16)] != -1) drawn_rows = y;
    }
    EXPECT_GT(drawn_rows, 1);
    EXPECT_LT(drawn_rows, 15);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Row 0 belongs to the first image alone. Below it, a coloured pixel must be the second
        // image's, whose rows start one lower, hence y - 1. A transparent pixel may stand no
        // earlier than the start of the last drawn row: with drawn_rows = 3 the bound is 16 + 16 *
        // 2 = 48, the first pixel of row 3. So only that row may be partly drawn.
        const int got = colors[static_cast<std::size_t>(y * 16 + x)];
        if (y == 0) {
          EXPECT_EQ(got, ColorsOf({1}, pal)[0]) << x << "," << y;
        } else if (got != -1) {
          EXPECT_EQ(got, ColorsOf({noise[static_cast<std::size_t>((y - 1) * 16 + x)]}, pal)[0]) << x << "," << y;
        } else {
          // Undrawn: past the break, where the first image does not reach.
          EXPECT_GE(y * 16 + x, 16 + 16 * (drawn_rows - 1)) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(PictureLoaderTest, InterlacedRowsComeOutInDisplayOrder) {
  // The heights cover passes that have no rows. A height of 1 uses the first pass only, 3 is
  // stored as rows 0, 2, 1, and 5 is the first here to fill all four passes, as 0, 4, 2, 1, 3.
  // Heights 9 and 17 add a second and a third row to the first pass.
  for (int height : {1, 2, 3, 5, 8, 9, 17}) {
    Bytes indices;
    for (int y = 0; y < height; ++y) {
      // Every pixel holds its own row number, so a misplaced row shows where it came from. The
      // highest, 16, stays inside the 32-colour table.
      for (int x = 0; x < 3; ++x) indices.push_back(static_cast<std::uint8_t>(y));
    }
    const PictureRef picture =
        Load(GifBuilder(3, height)
                 .GlobalPalette(DistinctPalette(32))
                 .Image({.width = 3, .height = height, .indices = indices, .interlaced = true})
                 .Trailer());
    EXPECT_EQ(PictureIndices(picture), AsInts(indices)) << "height " << height;
  }
}

TEST_F(PictureLoaderTest, TransparentIndexFromTheGraphicControlBeforeTheImage) {
  struct Case {
    const char* name;
    GifBuilder gif;
    int expected;
  };
  auto base = [] { return GifBuilder(2, 2).GlobalPalette(DistinctPalette(8)); };
  const ImageSpec image{.width = 2, .height = 2, .indices = {0, 5, 5, 7}};
  // The last valid control block before the image decides, even when it only clears what an
  // earlier one set. The short block declares 2 data bytes instead of 4 and is passed over
  // although its first byte has the transparency bit set. An index of 200 is reported as it
  // stands, though the table has 8 colours.
  const Case cases[] = {
      {"flag_set", base().Gce({.transparent = 5}).Image(image).Trailer(), 5},
      {"flag_clear", base().Gce({.delay_cs = 3}).Image(image).Trailer(), -1},
      {"no_gce", base().Image(image).Trailer(), -1},
      {"nearest_gce_wins", base().Gce({.transparent = 7}).Comment("c").Gce({.transparent = 5}).Image(image).Trailer(), 5},
      {"later_gce_clears", base().Gce({.transparent = 7}).Gce({}).Image(image).Trailer(), -1},
      {"short_gce_ignored", base().Raw({0x21, 0xF9, 2, 1, 0, 0}).Image(image).Trailer(), -1},
      {"index_beyond_table", base().Gce({.transparent = 200}).Image(image).Trailer(), 200},
  };
  for (const Case& c : cases) {
    const PictureRef picture = Load(c.gif);
    ASSERT_NE(picture, nullptr) << c.name;
    EXPECT_EQ(picture->transparent_index(), c.expected) << c.name;
    // Index 5 stands at (1, 0) and index 0 at (0, 0), so this checks that the reported index also
    // governs the single pixels.
    if (c.expected == 5) {
      EXPECT_TRUE(picture->IsTransparent(1, 0));
      EXPECT_FALSE(picture->IsTransparent(0, 0));
    }
  }
}

TEST(PictureIndexFacts, TheLargestIndexIsFoundWhereverItStandsAndMissingRowsDoNotCount) {
  struct Case {
    int width, height;
    std::size_t at;  // where the largest index stands
    std::uint8_t largest;
  };
  // The positions include the first pixel, the end of the first row (39 of 40), the last pixel
  // (1599 of 1600, 98 of 99, 4899 of 4900), both sides of offset 4096 and the middle. A scan that
  // skipped a leftover tail or a block's edge would miss one of them. The last case is all zeros.
  const Case cases[] = {
      {1, 1, 0, 9},          {40, 40, 0, 200},        {40, 40, 1599, 200},   {40, 40, 39, 77},
      {33, 3, 98, 130},      {7, 700, 4095, 31},      {7, 700, 4096, 31},    {7, 700, 4899, 255},
      {100, 50, 2500, 254},  {3000, 3, 8999, 12},     {5, 5, 12, 0},
  };
  for (const Case& c : cases) {
    const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    std::vector<std::uint8_t> indices(count);
    // The filler stays below the largest index, so for every case but the all-zero one the value
    // stands only at c.at and cannot be found by luck elsewhere.
    for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint8_t>(i % 7 < c.largest ? i % 7 : 0);
    if (c.largest < 7) std::fill(indices.begin(), indices.end(), std::uint8_t{0});
    indices[c.at] = c.largest;
    const auto palette = std::make_shared<const Palette>();
    const auto from_vector = std::make_shared<DecodedPicture>(c.width, c.height, indices, palette, -1);
    const auto behind = DecodedPicture::WithIndices(c.width, c.height, count, palette, -1);
    // The second picture gets its indices after it is built, so its facts must describe what was
    // written later and match those of the picture built from a finished vector.
    std::copy(indices.begin(), indices.end(), behind->writable_indices().begin());
    for (const auto& picture : {from_vector, behind}) {
      const DecodedPicture::IndexFacts facts = picture->index_facts();
      EXPECT_TRUE(facts.complete) << c.width << "x" << c.height << " at " << c.at;
      EXPECT_EQ(facts.largest, c.largest) << c.width << "x" << c.height << " at " << c.at;
    }
  }
  // The largest index in a row marked missing is not the picture's.
  std::vector<std::uint8_t> indices(40 * 4, 3);
  // Row 2, column 5, with all else 3. The row is then marked missing, so the largest index must be
  // 3 although 250 was written to the storage.
  indices[2 * 40 + 5] = 250;
  const auto picture = DecodedPicture::WithIndices(40, 4, indices.size(), std::make_shared<const Palette>(), -1);
  std::copy(indices.begin(), indices.end(), picture->writable_indices().begin());
  const bool decoded_rows[] = {true, true, false, true};
  picture->MarkRowsMissing(decoded_rows);
  const DecodedPicture::IndexFacts facts = picture->index_facts();
  EXPECT_FALSE(facts.complete);
  EXPECT_EQ(facts.largest, 3);
}

TEST_F(PictureLoaderTest, CutOffImageKeepsTheRowsThatDecoded) {
  // A 16 x 16 image of random indices, so every row costs many codes; the
  // data is cut at several points and closed off with a terminator.
  std::mt19937 rng(11);
  Bytes indices(256);
  for (auto& v : indices) v = static_cast<std::uint8_t>(rng() % 16);
  for (bool interlaced : {false, true}) {
    const ImageSpec spec{.width = 16, .height = 16, .indices = indices, .interlaced = interlaced};
    const Bytes full = GifBuilder(16, 16).GlobalPalette(DistinctPalette(16)).Image(spec).Trailer().Bytes();
    const Bytes header = GifBuilder(16, 16).GlobalPalette(DistinctPalette(16)).Header();
    const std::size_t data_start = header.size() + 10 + 1;  // descriptor, code size
    // The byte at data_start is the length of the first sub-block. The check below it makes sure
    // that this block holds all the data, so the loop can shorten the image by rewriting one
    // length byte.
    const std::size_t data_length = full[data_start];       // first sub-block
    ASSERT_LT(data_length, 255u) << "test expects one data sub-block";
    int previous_rows = -1;
    for (std::size_t keep : {data_length / 4, data_length / 2, data_length * 3 / 4}) {
      // Rebuilds the file up to the code size byte, then adds the new length, that many data
      // bytes, the block terminator and the trailer. The blocks stay well formed and only the
      // compressed data ends early, unlike a file that simply stops.
      Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(data_start));
      cut.push_back(static_cast<std::uint8_t>(keep));
      cut.insert(cut.end(), full.begin() + static_cast<std::ptrdiff_t>(data_start + 1),
                 full.begin() + static_cast<std::ptrdiff_t>(data_start + 1 + keep));
      cut.push_back(0x00);
      cut.push_back(0x3B);
      const PictureRef picture = Load(cut);
      ASSERT_NE(picture, nullptr);
      const std::vector<int> got = PictureIndices(picture);
      // Rows that decoded are exact; the rest are missing (transparent); the
      // decoded rows are the first ones in stored order.
      std::vector<int> order = interlaced ? InterlacedRowOrder(16) : std::vector<int>{};
      // The order in which the file stores the rows: top to bottom, or by interlace pass. The
      // count that follows walks it until the first missing row, and the check after it makes sure
      // that no later row is present, so the decoded rows form an unbroken start.
      if (!interlaced) for (int y = 0; y < 16; ++y) order.push_back(y);
      int rows = 0;
      while (rows < 16 && picture->row_present(order[rows])) ++rows;
      for (int i = rows; i < 16; ++i) EXPECT_FALSE(picture->row_present(order[i])) << "row " << order[i];
      EXPECT_GT(rows, 0);
      EXPECT_LT(rows, 16);
      // Each cut keeps more data than the one before and must give strictly more rows; -1 lets the
      // first cut pass.
      EXPECT_GT(rows, previous_rows) << "more data, more rows";
      previous_rows = rows;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          if (picture->row_present(y)) {
            // Only the row where the data broke off may end in transparent pixels.
            if (!picture->IsTransparent(x, y)) {
              EXPECT_EQ(got[y * 16 + x], indices[y * 16 + x]);
            }
          } else {
            EXPECT_TRUE(picture->IsTransparent(x, y));
            // Nothing was decoded there: it reads as zeros, never as what
            // the memory held before.
            EXPECT_EQ(picture->row(y)[x], 0) << "row " << y << " column " << x;
          }
        }
      }
    }
  }
}

TEST_F(PictureLoaderTest, RowsTheDataCannotReachTakeNoStorage) {
  // A 2048 x 2048 image of one index compresses to a few hundred bytes; cut
  // to a tenth of them, the data cannot reach past the first rows, and only
  // those are stored. What does decode is exact; the rest is transparent.
  constexpr int kSide = 2048;
  const Bytes indices(static_cast<std::size_t>(kSide) * kSide, 2);
  const Bytes full_data = LzwEncode(indices, 2);
  // In a run of one index each code stands for one pixel more than the last, so k codes reach at
  // most k(k + 1) / 2 pixels: 100 codes reach 5050. Reach grows with the square of the data, and a
  // tenth of the data therefore covers far less than a tenth of the image.
  const Bytes cut_data(full_data.begin(), full_data.begin() + static_cast<std::ptrdiff_t>(full_data.size() / 10));
  const Bytes file = GifBuilder(kSide, kSide)
                         .GlobalPalette(DistinctPalette(4))
                         .Image({.width = kSide, .height = kSide, .raw_data = cut_data})
                         .Trailer()
                         .Bytes();
  const PictureRef picture = Load(file);
  ASSERT_NE(picture, nullptr);
  int rows = 0;
  while (rows < kSide && picture->row_present(rows)) ++rows;
  EXPECT_GT(rows, 0);
  // This data reaches farthest for its size (every code a pixel longer than
  // the last), and still only a small part of the image.
  EXPECT_LT(picture->pixel_bytes(), indices.size() / 4) << "rows beyond the data's reach were stored";
  // The present rows must be exactly the first ones. Three columns a row are enough to sample the
  // 4194304 pixels, and the ASSERT stops at the first wrong row instead of reporting up to 2048 of
  // them.
  for (int y = 0; y < kSide; ++y) {
    ASSERT_EQ(picture->row_present(y), y < rows) << "row " << y;
    for (const int x : {0, kSide / 2, kSide - 1}) {
      // Values are read through row() only for pixels that decoded; beyond the last present row
      // just the transparency is asked for.
      if (y >= rows) {
        EXPECT_TRUE(picture->IsTransparent(x, y)) << x << ", " << y;
      } else if (!picture->IsTransparent(x, y)) {
        EXPECT_EQ(picture->row(y)[static_cast<std::size_t>(x)], 2) << x << ", " << y;
      }
    }
  }
}

TEST_F(PictureLoaderTest, LocalTableBeforeGlobalTableBeforeDefault) {
  const std::vector<Rgb> global = {{10, 20, 30}, {40, 50, 60}};
  // GIF colour tables hold a power of two of entries, so these three colours are written as a
  // table of four, with entry 3 as padding.
  const std::vector<Rgb> local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const ImageSpec plain{.width = 2, .height = 1, .indices = {0, 1}};
  ImageSpec with_local = plain;
  with_local.local_palette = local;

  const PictureRef from_global = Load(GifBuilder(2, 1).GlobalPalette(global).Image(plain).Trailer());
  EXPECT_EQ(from_global->palette().colors[0], velmora::Rgb(10, 20, 30));
  EXPECT_EQ(from_global->palette().colors[1], velmora::Rgb(40, 50, 60));
  EXPECT_EQ(from_global->palette().colors[2], kBlack) << "entries beyond the table are black";
  EXPECT_EQ(from_global->palette().colors[255], kBlack);

  const PictureRef from_local = Load(GifBuilder(2, 1).GlobalPalette(global).Image(with_local).Trailer());
  EXPECT_EQ(from_local->palette().colors[0], velmora::Rgb(1, 2, 3));
  EXPECT_EQ(from_local->palette().colors[2], velmora::Rgb(7, 8, 9));
  EXPECT_EQ(from_local->palette().colors[3], kBlack) << "padding entry of the 4-entry table";
  EXPECT_EQ(from_local->palette().colors[4], kBlack);

  const PictureRef local_only = Load(GifBuilder(2, 1).Image(with_local).Trailer());
  EXPECT_EQ(local_only->palette().colors[1], velmora::Rgb(4, 5, 6));

  // With neither table in the file only the difference between the colours is checked, not which
  // colours the default table holds.
  const PictureRef no_table = Load(GifBuilder(2, 1).Image(plain).Trailer());
  EXPECT_NE(no_table->palette().colors[0], no_table->palette().colors[1]) << "default table keeps indices apart";
}

TEST_F(PictureLoaderTest, IdenticalPalettesAreShared) {
  const auto gif = [](const std::vector<Rgb>& global, int index) {
    return GifBuilder(1, 1).GlobalPalette(global).Image({.indices = {static_cast<std::uint8_t>(index)}}).Trailer();
  };
  const std::vector<Rgb> table = DistinctPalette(16);
  std::vector<Rgb> other = table;
  // Only entry 15 differs, and no picture here uses it. Palettes must therefore be told apart by
  // their whole contents, not by the colours the pixels show.
  other[15] = {1, 1, 1};
  const PictureRef a = Load(gif(table, 1));
  const PictureRef b = Load(gif(table, 2));
  const PictureRef c = Load(gif(other, 1));
  // The pictures stay separate objects with handles of their own even where they share a palette.
  EXPECT_NE(a->handle(), b->handle());
  EXPECT_EQ(a->shared_palette().get(), b->shared_palette().get());
  EXPECT_NE(a->shared_palette().get(), c->shared_palette().get());

  // A local table equal to the global one of another file is the same palette.
  const PictureRef d = Load(GifBuilder(1, 1).Image({.indices = {3}, .local_palette = table}).Trailer());
  EXPECT_EQ(a->shared_palette().get(), d->shared_palette().get());

  // Pixels: one byte each; the palette is not counted per picture.
  EXPECT_EQ(a->pixel_bytes(), 1u);
}

TEST_F(PictureLoaderTest, OversizedImageIsRefusedBeforeAllocating) {
  struct Case {
    int width;
    int height;
  };
  // 65535 x 65535 does not fit a signed 32-bit product. 8193 x 8192 is 67117056 pixels, just 8192
  // above 2^26, and 65535 x 1025 is 67173375, so both a near miss and a very wide image are
  // covered.
  for (const Case c : {Case{65535, 65535}, Case{8193, 8192}, Case{65535, 1025}}) {
    // The data is tiny: the size alone must be refused.
    const Bytes bytes = GifBuilder(1, 1)
                            .Image({.width = c.width, .height = c.height, .indices = {}, .raw_data = Bytes{0x00}})
                            .Trailer()
                            .Bytes();
    EXPECT_TRUE(FailsWith(ErrorCode::InvalidPicture, [&] { Load(bytes); })) << c.width << "x" << c.height;
  }
  // As wide as the limit allows, but small in all: made.
  const Bytes at_limit =
      GifBuilder(1, 1).Image({.width = 8192, .height = 8, .indices = Fill(8192 * 8, 1)}).Trailer().Bytes();
  EXPECT_EQ(Load(at_limit)->width(), 8192);
}

TEST_F(PictureLoaderTest, RandomBytesNeverCrash) {
  std::mt19937 rng(5);
  const Bytes valid = GifBuilder(8, 8)
                          .GlobalPalette(DistinctPalette(16))
                          .Gce({.transparent = 2})
                          .Image({.width = 8, .height = 8, .indices = Ramp(8, 8, 16), .interlaced = true})
                          .Trailer()
                          .Bytes();
  int decoded = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = valid;
    const int flips = 1 + static_cast<int>(rng() % 8);
    // Changes start at byte 6, behind the signature, so that damaged files get past the first
    // check and reach the parsing and decoding code.
    for (int i = 0; i < flips; ++i) bytes[6 + rng() % (bytes.size() - 6)] = static_cast<std::uint8_t>(rng());
    // Every third round also cuts the file, to between 6 bytes and one less than its full length.
    if (round % 3 == 0) bytes.resize(6 + rng() % (bytes.size() - 6));
    try {
      const PictureRef picture = Load(bytes);
      ASSERT_NE(picture, nullptr);
      // The product is taken in 64 bits, since two GIF dimensions can overflow an int. Only Error
      // counts as a refusal here; any other exception leaves the loop and fails the test.
      EXPECT_LE(picture->width() * std::int64_t{picture->height()}, kMaxSurfacePixels);
      ++decoded;
    } catch (const Error&) {
      // a defined refusal
    }
  }
  // Guards against a run in which every file was refused, which would satisfy the loop without
  // checking any picture.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace velmora::test
