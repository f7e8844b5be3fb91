// The structural walk: where pieces start and end, what is read from them,
// and how it copes with files that break off or hold lookalike bytes.
#include "frames/GifStructure.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

using frames::GifPiece;
using frames::GifWalker;

// One GifPiece object is passed to every Next call. A field that Next failed to reset would
// therefore carry over from the piece before, which the tests for absent delays and disposals
// would notice.
std::vector<GifPiece> Walk(const Bytes& bytes) {
  GifWalker walker(bytes);
  std::vector<GifPiece> pieces;
  GifPiece piece;
  while (walker.Next(piece)) pieces.push_back(piece);
  return pieces;
}

const ImageSpec kSmall{.width = 2, .height = 2, .indices = {0, 1, 1, 0}};

TEST(HeaderBlockLength, FollowsTheGlobalTableSizeCode) {
  for (int code = 0; code < 8; ++code) {
    // The flag 0x80 announces a global table and the low three bits give its size: code 0 means 2
    // entries or 6 bytes, so a length of 19, and code 7 means 256 entries or 768 bytes, so 781.
    Bytes bytes = GifBuilder(1, 1).ScreenPacked(static_cast<std::uint8_t>(0x80 | code)).Bytes();
    // The padding makes the file longer than the largest header block; without it the length would
    // be cut to the file's size.
    bytes.resize(2000, 0);
    EXPECT_EQ(frames::HeaderBlockLength(bytes), 13u + (3u << (code + 1))) << "size code " << code;
  }
  EXPECT_EQ(frames::HeaderBlockLength(GifBuilder(1, 1).ScreenPacked(0x07).Bytes()), 13u) << "flag clear";
  // A table bigger than the file: the header block is the whole file.
  const Bytes short_file = GifBuilder(1, 1).ScreenPacked(0x87).Raw({1, 2, 3}).Bytes();
  // The packed byte promises 768 table bytes but 3 follow, so the result is 16 and stays within
  // the data.
  EXPECT_EQ(frames::HeaderBlockLength(short_file), short_file.size());
  EXPECT_EQ(frames::HeaderBlockLength(Bytes{'G', 'I'}), 2u);
  EXPECT_EQ(frames::HeaderBlockLength(Bytes{}), 0u);
}

TEST(GifWalker, CutsAtEveryGraphicControlExtensionIncludingTheFirst) {
  GifBuilder gif(4, 4);
  gif.GlobalPalette(DistinctPalette(2));
  // Size() is noted between the appends, so the expected cut points come from the builder and not
  // from offsets worked out by hand.
  const std::size_t h = gif.Size();
  gif.Gce({.delay_cs = 5, .disposal = 1});
  const std::size_t image1 = gif.Size();
  gif.Image({.left = 1, .top = 2, .width = 2, .height = 2, .indices = kSmall.indices});
  const std::size_t cut2 = gif.Size();
  // A delay of 700 is 0x02BC and needs both delay bytes, so a reader that took just the low byte
  // would see 188.
  gif.Gce({.delay_cs = 700, .disposal = 3}).Comment("between").Image({.left = 3, .top = 0, .width = 2, .height = 2,
                                                                     .indices = kSmall.indices});
  const std::size_t trailer = gif.Size();
  gif.Trailer();
  (void)image1;

  const std::vector<GifPiece> pieces = Walk(gif.Bytes());
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[0].lead);
  EXPECT_EQ(pieces[0].begin, h);
  EXPECT_EQ(pieces[0].end, h) << "the first extension follows the header block: empty lead piece";
  EXPECT_FALSE(pieces[0].has_image);

  EXPECT_EQ(pieces[1].begin, h);
  EXPECT_EQ(pieces[1].end, cut2);
  EXPECT_TRUE(pieces[1].has_gce);
  EXPECT_EQ(pieces[1].disposal, 1);
  EXPECT_EQ(pieces[1].delay_cs, 5);
  EXPECT_TRUE(pieces[1].has_image);
  EXPECT_EQ(pieces[1].left, 1);
  EXPECT_EQ(pieces[1].top, 2);
  EXPECT_FALSE(pieces[1].last);

  EXPECT_EQ(pieces[2].begin, cut2);
  EXPECT_EQ(pieces[2].end, trailer) << "the trailer ends the data";
  EXPECT_TRUE(pieces[2].last);
  EXPECT_EQ(pieces[2].delay_cs, 700);
  EXPECT_EQ(pieces[2].disposal, 3);
  EXPECT_EQ(pieces[2].left, 3) << "descriptor found behind the comment";
}

TEST(GifWalker, LookalikeBytesInsideBlocksAreNoCutPoints) {
  // The bytes look like a block terminator, an extension with its block and the start of an image
  // descriptor. A search for byte patterns would cut here; a walk that steps over sub-blocks by
  // their lengths does not.
  const Bytes marker = {0x00, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C};
  const Bytes app_data = marker;
  const Bytes gif = GifBuilder(4, 4)
                        .Application("MARKERS!", "1.0", app_data)
                        .CommentBytes(marker)
                        .Gce({.delay_cs = 1})
                        .Image({.width = 2, .height = 2, .indices = kSmall.indices, .raw_data = LzwEncode(Bytes{0, 1, 1, 0}, 2)})
                        .Gce({.delay_cs = 2})
                        // Image data that holds the marker bytes as they stand.
                        .Image({.width = 2, .height = 2, .indices = kSmall.indices, .raw_data = marker})
                        .Trailer()
                        .Bytes();
  const std::vector<GifPiece> pieces = Walk(gif);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[0].lead);
  EXPECT_FALSE(pieces[0].has_image);
  EXPECT_EQ(pieces[1].delay_cs, 1);
  EXPECT_EQ(pieces[2].delay_cs, 2);
  EXPECT_TRUE(pieces[2].last);
}

TEST(GifWalker, NoGraphicControlMeansOneLastPiece) {
  const Bytes gif = GifBuilder(4, 4).Image({.left = 1, .top = 1, .width = 2, .height = 2, .indices = kSmall.indices})
                        .Image(kSmall)
                        .Trailer()
                        .Bytes();
  const std::vector<GifPiece> pieces = Walk(gif);
  ASSERT_EQ(pieces.size(), 1u);
  // Without an extension there is no cut point, so the piece is the last one and not a lead. Its
  // position comes from the first image, at left 1, not from the second at 0.
  EXPECT_FALSE(pieces[0].lead);
  EXPECT_TRUE(pieces[0].last);
  EXPECT_FALSE(pieces[0].has_gce);
  EXPECT_TRUE(pieces[0].has_image);
  EXPECT_EQ(pieces[0].left, 1);
  EXPECT_EQ(pieces[0].end, gif.size() - 1);
}

TEST(GifWalker, LeadPieceHoldsWhatPrecedesTheFirstExtension) {
  GifBuilder gif(4, 4);
  gif.Netscape();
  const std::size_t cut = gif.Size();
  gif.Gce({}).Image(kSmall).Trailer();
  std::vector<GifPiece> pieces = Walk(gif.Bytes());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_TRUE(pieces[0].lead);
  EXPECT_EQ(pieces[0].end, cut);
  EXPECT_FALSE(pieces[0].has_image);

  // A lead piece may also hold an image: whatever stands between the header block and the first
  // extension belongs to it.
  GifBuilder with_image(4, 4);
  with_image.Image({.left = 2, .top = 1, .width = 2, .height = 2, .indices = kSmall.indices}).Gce({}).Image(kSmall).Trailer();
  pieces = Walk(with_image.Bytes());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_TRUE(pieces[0].lead);
  EXPECT_TRUE(pieces[0].has_image);
  EXPECT_EQ(pieces[0].left, 2);
}

TEST(GifWalker, EndsOfData) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t expected_end;
    std::size_t expected_pieces;
    bool data_cut;
    std::size_t data_cut_at;
  };
  GifBuilder base(4, 4);
  base.Gce({}).Image(kSmall);
  const std::size_t after_image = base.Size();
  const Bytes complete = GifBuilder(base).Trailer().Bytes();
  // The offset is 13 + 8 + 10 + 1 = 32, the length byte of the first sub-block. It holds because
  // the builder writes no global table here.
  const std::size_t data_at = 13 + 8 + 10 + 1;  // header, GCE, descriptor, code size: first sub-block
  // The sub-block's length is read from the finished file, so the case that cuts between
  // sub-blocks ends exactly where the next length byte would stand.
  const std::size_t block = complete[data_at];

  // GifBuilder(base) copies the builder, so the truncations and additions of one case don't reach
  // the next.
  const Case cases[] = {
      {"bytes_after_trailer", GifBuilder(base).Trailer().Raw({0x21, 0xF9, 4, 0, 0, 0, 0, 0}).Bytes(), after_image, 2, false, 0},
      {"no_trailer", base.Bytes(), after_image, 2, false, 0},
      {"stray_byte_ends_data", GifBuilder(base).Raw({0x00, 0x21, 0xF9, 4, 0, 5, 0, 0, 0}).Gce({}).Image(kSmall).Trailer().Bytes(),
       after_image, 2, false, 0},
      {"cut_inside_sub_block", GifBuilder(base).TruncateTo(data_at + 2).Bytes(), data_at + 2, 2, true, data_at},
      {"cut_between_sub_blocks", GifBuilder(base).TruncateTo(data_at + 1 + block).Bytes(), data_at + 1 + block, 2, true,
       data_at + 1 + block},
      {"cut_before_code_size", GifBuilder(base).TruncateTo(data_at - 1).Bytes(), data_at - 1, 2, false, 0},
      {"cut_after_code_size", GifBuilder(base).TruncateTo(data_at).Bytes(), data_at, 2, true, data_at},
      {"cut_inside_descriptor", GifBuilder(base).TruncateTo(13 + 8 + 4).Bytes(), 13 + 8 + 4, 2, false, 0},
      {"cut_inside_extension", GifBuilder(base).Comment("abcdef").TruncateTo(after_image + 5).Bytes(), after_image + 5, 2, false, 0},
      {"cut_inside_gce", GifBuilder(base).Gce({}).TruncateTo(after_image + 4).Bytes(), after_image + 4, 3, false, 0},
  };
  for (const Case& c : cases) {
    const std::vector<GifPiece> pieces = Walk(c.bytes);
    // The count is a fatal check because back() below needs at least one piece.
    ASSERT_EQ(pieces.size(), c.expected_pieces) << c.name;
    const GifPiece& last = pieces.back();
    EXPECT_TRUE(last.last) << c.name;
    EXPECT_EQ(last.end, c.expected_end) << c.name;
    // Data counts as cut once the code size byte is there but a sub-block or the terminator is
    // missing. A file of 31 bytes ends before the code size and is not data_cut; one of 32 bytes
    // is, at 32. A file of 34 bytes ends inside the first sub-block, so data_cut_at is 32 while
    // end is 34.
    EXPECT_EQ(last.data_cut, c.data_cut) << c.name;
    if (c.data_cut) {
      EXPECT_EQ(last.data_cut_at, c.data_cut_at) << c.name;
    }
  }
}

TEST(GifWalker, ShortGraphicControlFieldsAreReadOnlyWhereTheyLie) {
  // Block size 1: the packed byte only; block size 0: nothing.
  const Bytes one = GifBuilder(1, 1).Gce({}).Raw({0x21, 0xF9, 1, 3 << 2, 0}).Image(kSmall).Trailer().Bytes();
  std::vector<GifPiece> pieces = Walk(one);
  // The first extension is followed at once by the second, so it forms a piece without an image:
  // an empty lead, that piece, then the short extension with the image.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_TRUE(pieces[2].has_disposal);
  EXPECT_EQ(pieces[2].disposal, 3);
  EXPECT_FALSE(pieces[2].has_delay);

  // With block size 0 that byte is already the terminator, and the image after it must still be
  // found.
  const Bytes zero = GifBuilder(1, 1).Gce({}).Raw({0x21, 0xF9, 0}).Image(kSmall).Trailer().Bytes();
  pieces = Walk(zero);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_FALSE(pieces[2].has_disposal);
  EXPECT_FALSE(pieces[2].has_delay);
  EXPECT_TRUE(pieces[2].has_image);
}

TEST(GifWalker, RandomBytesEndInLinearTimeWithPiecesInOrder) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a'};
    // Lengths run from 7 to 3006, so some files may end inside the 13-byte header block.
    const std::size_t length = 7 + rng() % 3000;
    while (bytes.size() < length) bytes.push_back(static_cast<std::uint8_t>(rng()));
    GifWalker walker(bytes);
    GifPiece piece;
    std::size_t previous_end = walker.header_length();
    std::size_t count = 0;
    bool saw_last = false;
    while (walker.Next(piece)) {
      ASSERT_FALSE(saw_last);
      // The pieces must follow one another without gap or overlap, starting at the end of the
      // header block.
      EXPECT_EQ(piece.begin, previous_end);
      EXPECT_LE(piece.begin, piece.end);
      EXPECT_LE(piece.end, bytes.size());
      if (piece.data_cut) {
        EXPECT_LE(piece.data_cut_at, piece.end);
      }
      previous_end = piece.end;
      saw_last = piece.last;
      // This bound ends the test with a failure if the walker stops moving forward, where the loop
      // would otherwise run on.
      ASSERT_LT(++count, bytes.size() + 2);
    }
    // Even a file with nothing usable after its header must yield one piece marked last.
    EXPECT_TRUE(saw_last);
  }
}

}  // namespace
}  // namespace velmora::test
