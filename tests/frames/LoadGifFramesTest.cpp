// The frame splitter: GIF files built here are loaded into a slot array and
// every slot is checked (delay text, disposal, position, size, pixels), with
// the frame count, the logical screen and the frame file's life cycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/base/Limits.h"
#include "platform/gdi/SurfaceArray.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/GifBuilder.h"
#include "tests/support/UnwritableFolder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// What one slot must hold after the load.
struct SlotExpectation {
  // The delay as decimal milliseconds: centiseconds times 10, with 0 shown as 1 and the result
  // held at 65535. For example, 25 gives 250.
  std::string tag;
  // The disposal code of the frame, or the template's value where the file gives none that the
  // slot accepts.
  int draw_style = 0;
  // The image's offset added to the template's own position: a template at 10 and an image at 2
  // give 12.
  double left = 0;
  double top = 0;
  int width = 0;  // picture size; 0 x 0 = no picture (the slot keeps the template's size)
  int height = 0;
  std::vector<int> pixels{};  // indices row by row, -1 for a missing row; empty = not checked
  std::vector<int> colors{};  // colours row by row (PictureColors), -1 transparent; empty = not checked
};

struct FramesCase {
  const char* name;
  // A function and not the bytes themselves, so a case's GIF is built when its test asks for it.
  // The expected slots, in contrast, are built together with the table.
  std::function<Bytes()> gif;
  int gif_width;
  int gif_height;
  std::vector<SlotExpectation> slots;
  // A value other than 0 shows whether a frame took its disposal from the file or kept the
  // template's.
  std::int16_t template_draw_style = 0;
  double template_left = 0;
  double template_top = 0;
  friend void PrintTo(const FramesCase& c, std::ostream* out) { *out << c.name; }
};

class FrameSplitter : public ::testing::Test {
 protected:
  void SetUp() override { ResetSlots(); }

  // This replaces the whole array, so only the template slot is left. state_ is not touched: the
  // screen size and frame count of an earlier load stay until the next load changes them.
  void ResetSlots(std::int16_t draw_style = 0, double left = 0, double top = 0) {
    SurfaceSettings settings = SlotTemplate(left, top);
    settings.draw_style = draw_style;
    slots_.emplace(settings);
  }

  std::int32_t Load(const Bytes& bytes) { return LoadPath(files_.Write("anim.gif", bytes).string()); }

  // Every load that goes through here is also checked for leftovers. A test whose component folder
  // holds files of its own has to call LoadGifFrames directly, or this check would fail. If the
  // load throws, the check is skipped.
  std::int32_t LoadPath(const std::string& path) {
    const std::int32_t n = Module1::LoadGifFrames(path, *slots_, state_, folders_);
    ExpectNoFrameFiles();
    return n;
  }

  void ExpectNoFrameFiles() {
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(component_.Entries().empty()) << "left in the component folder: " << component_.Entries().front();
    EXPECT_TRUE(fallback_.Entries().empty()) << "left in the temporary folder: " << fallback_.Entries().front();
  }

  // A fatal failure in here returns from this helper, not from the test that called it, so a
  // calling loop goes on with its next round.
  void ExpectSlots(const std::vector<SlotExpectation>& expected, const char* name) {
    ASSERT_EQ(state_.TotalFrames, static_cast<std::int32_t>(expected.size())) << name;
    // Slot 0 is the template and counts as a slot, so n frames make n + 1 slots. A file without
    // frames leaves a count of 1.
    ASSERT_EQ(slots_->Count(), state_.TotalFrames + 1) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Frames are numbered from 1, the expectations from 0.
      const int n = static_cast<int>(i) + 1;
      SCOPED_TRACE(std::string(name) + ", slot " + std::to_string(n));
      ASSERT_TRUE(slots_->IsLoaded(n));
      const PictureSurface& slot = (*slots_)(n);
      const SlotExpectation& e = expected[i];
      EXPECT_TRUE(slot.Visible());
      EXPECT_EQ(slot.Tag(), e.tag);
      EXPECT_EQ(slot.DrawStyle(), e.draw_style);
      EXPECT_EQ(slot.Left(), e.left);
      EXPECT_EQ(slot.Top(), e.top);
      // A frame that could not be decoded still has its slot, with delay, disposal and position.
      // Without a picture to size it, the slot keeps the template's 129 x 105.
      if (e.width == 0) {
        EXPECT_EQ(Handle(slot.Picture()), 0u);
        EXPECT_EQ(slot.Width(), 129);
        EXPECT_EQ(slot.Height(), 105);
      } else {
        ASSERT_NE(Handle(slot.Picture()), 0u);
        EXPECT_EQ(slot.Width(), e.width);
        EXPECT_EQ(slot.Height(), e.height);
        // Table cases that draw several images into one frame leave pixels empty and fill colors
        // instead, as such a frame is judged by what it shows and not by palette indices.
        if (!e.pixels.empty()) {
          EXPECT_EQ(PictureIndices(slot.Picture()), e.pixels);
        }
        if (!e.colors.empty()) {
          EXPECT_EQ(PictureColors(slot.Picture()), e.colors);
        }
      }
    }
  }

  TempFolder component_{"velmora-component"};
  TempFolder fallback_{"velmora-fallback"};
  TempFolder files_{"velmora-files"};
  // Built from component_ and fallback_, so those two members must be declared, and thereby
  // constructed, before this one.
  Module1::FrameFolders folders_ = FoldersAt(component_.path(), fallback_.path());
  std::optional<SurfaceArray> slots_;
  Module1::State state_ = InitializedState();
};

// ---------------------------------------------------------------------------
// Frames built for the table below.

const std::vector<Rgb> kPalette = DistinctPalette(16);
const Bytes kA = Ramp(4, 4, 16);                       // 4 x 4
// All four indices differ, so a swapped row or column shows. The top-left one, 9, is the index
// that some cases below declare transparent.
const Bytes kB = {9, 8, 7, 6};                          // 2 x 2
const Bytes kC = {1, 2, 3, 4, 5, 6};                    // 3 x 2
// The chained call hands back the temporary builder, which ends with this statement, so its
// contents are moved into the returned value. The default screen of 10 x 8 is larger than A, B and
// C, so none of them covers it fully unless a case asks for a smaller screen.
GifBuilder Screen(int w = 10, int h = 8) { return std::move(GifBuilder(w, h).GlobalPalette(kPalette)); }
ImageSpec A(int left = 0, int top = 0) { return {.left = left, .top = top, .width = 4, .height = 4, .indices = kA}; }
ImageSpec B(int left = 0, int top = 0) { return {.left = left, .top = top, .width = 2, .height = 2, .indices = kB}; }
ImageSpec C(int left = 0, int top = 0) { return {.left = left, .top = top, .width = 3, .height = 2, .indices = kC}; }
// The colours of images drawn in order over a width x height area whose
// top-left corner is (left, top); the first image's index `transparent`
// draws nothing. -1 where no image draws.
struct Placed {
  ImageSpec image;
  // -1 equals no index of an image, so by default every pixel is drawn.
  int transparent = -1;
};
std::vector<int> Drawn(int left, int top, int width, int height, const std::vector<Placed>& images) {
  std::vector<int> indices(static_cast<std::size_t>(width * height), -1);
  for (const Placed& placed : images) {
    const ImageSpec& image = placed.image;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int index = image.indices[static_cast<std::size_t>(y * image.width + x)];
        // Positions are relative to the area's corner. Image C at (2, 2) in an area starting at
        // (1, 1) and 4 wide puts its first pixel at (1, 1), which is element 1 * 4 + 1 = 5. The
        // area's corner must not lie to the right of or below any image's corner, since only the
        // right and bottom edges are clipped here.
        const int at_x = image.left + x - left;
        const int at_y = image.top + y - top;
        if (index == placed.transparent || at_x >= width || at_y >= height) continue;
        // Later images overwrite earlier ones, while a skipped transparent pixel leaves what was
        // there before.
        indices[static_cast<std::size_t>(at_y * width + at_x)] = index;
      }
    }
  }
  return ColorsOf(indices, kPalette);
}

// A 4 x 4 image of one index: covers a 4 x 4 screen.
ImageSpec FullScreen(int index) { return {.width = 4, .height = 4, .indices = Fill(16, index)}; }
// A 2 x 2 tile of the indices n .. n + 3.
ImageSpec Tile(int left, int top, int n) {
  const auto i = static_cast<std::uint8_t>(n);
  return {.left = left, .top = top, .width = 2, .height = 2,
          .indices = {i, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 2), static_cast<std::uint8_t>(i + 3)}};
}

// A 64 x 64 image whose LZW data holds a 00 byte followed by F9, cut into
// sub-blocks so that the block between them is 0x21 bytes long: the file
// then holds 00 21 F9 inside the image data.
ImageSpec ImageWithMarkerInData() {
  // The fixed seed makes every call return the same image. The cases rely on this: one call builds
  // the file and another supplies the expected pixels.
  std::mt19937 rng(1);
  // Fresh noise is drawn until the encoded data holds the wanted pair of bytes far enough from its
  // end.
  for (;;) {
    Bytes indices(64 * 64);
    for (auto& v : indices) v = static_cast<std::uint8_t>(rng() % 256);
    const Bytes data = LzwEncode(indices, 8);
    // After the first p + 1 bytes there must still be 0x21 = 33 bytes of data to fill the block
    // whose length byte completes the marker.
    for (std::size_t p = 0; p + 1 + 0x21 < data.size(); ++p) {
      if (data[p] != 0x00 || data[p + 1] != 0xF9) continue;
      // The first p + 1 bytes are cut into blocks of at most 255. With p = 299 these are 255 and
      // 45 bytes. The 00 then ends a block, the next length byte is 0x21, and F9 is the first data
      // byte after it.
      std::vector<std::size_t> sizes((p + 1) / 255, 255);
      if ((p + 1) % 255 != 0) sizes.push_back((p + 1) % 255);
      sizes.push_back(0x21);
      return {.width = 64, .height = 64, .indices = indices, .sub_block_sizes = sizes};
    }
  }
}

// The table is built once, on the first call, and both parameterized tests below run over it.
const std::vector<FramesCase>& Cases() {
  static const std::vector<FramesCase> cases = {
      {"looping_block_then_frames",
       [] {
         // The 10 x 8 screen has room for both images. The Netscape block ahead of the first
         // extension forms a piece without an image and adds no slot, so the two extensions give
         // two frames.
         return Screen().Netscape().Gce({.delay_cs = 10, .disposal = 2, .transparent = 1}).Image(A(2, 3))
             .Gce({.delay_cs = 0, .disposal = 1}).Image(B(5, 7)).Trailer().Bytes();
       },
       10, 8,
       {{"100", 2, 2, 3, 4, 4, AsInts(kA)}, {"1", 1, 5, 7, 2, 2, AsInts(kB)}}},
      {"first_extension_right_after_header_is_a_frame_of_its_own",
       [] { return Screen().Gce({.delay_cs = 25, .disposal = 3}).Image(A(1, 1)).Gce({.delay_cs = 7, .disposal = 2})
                .Image(C(4, 0)).Trailer().Bytes(); },
       10, 8,
       {{"250", 3, 1, 1, 4, 4, AsInts(kA)}, {"70", 2, 4, 0, 3, 2, AsInts(kC)}},
       /*template_draw_style=*/5},
      {"single_image_with_its_extension",
       [] { return Screen().Gce({.delay_cs = 3, .disposal = 1}).Image(B(6, 5)).Trailer().Bytes(); },
       10, 8,
       {{"30", 1, 6, 5, 2, 2, AsInts(kB)}}},
      {"plain_image_takes_disposal_0_and_10_ms",
       // Read at fixed offsets, this descriptor would give disposal 3 and 5120 ms.
       [] { return Screen(40, 40).Image({.left = 1, .top = 12, .width = 2, .height = 2, .indices = kB}).Trailer().Bytes(); },
       40, 40,
       {{"10", 0, 1, 12, 2, 2, AsInts(kB)}},
       /*template_draw_style=*/4},
      {"first_frame_without_extension_keeps_lead_rules_at_its_position",
       [] { return Screen().Image(C(3, 2)).Gce({.delay_cs = 4, .disposal = 2}).Image(B(1, 6)).Trailer().Bytes(); },
       10, 8,
       {{"10", 4, 3, 2, 3, 2, AsInts(kC)}, {"40", 2, 1, 6, 2, 2, AsInts(kB)}},
       /*template_draw_style=*/4},
      {"lookalike_marker_in_comment_application_block_and_image_data",
       [] {
         const Bytes marker = {0x00, 0x21, 0xF9, 0x04, 0x08, 0x05, 0x00, 0x00, 0x00, 0x2C};
         // The application block stands before the first extension, the comment between an
         // extension and its image, and the last lookalike inside the image data. A false cut at
         // any of them would change the frame count or spoil the first picture.
         return GifBuilder(64, 64).GlobalPalette(DistinctPalette(256)).Application("MARKERS!", "1.0", marker)
             .Gce({.delay_cs = 2}).CommentBytes(marker).Image(ImageWithMarkerInData())
             .Gce({.delay_cs = 3, .disposal = 1}).Image(B(1, 1)).Trailer().Bytes();
       },
       64, 64,
       {{"20", 0, 0, 0, 64, 64, AsInts(ImageWithMarkerInData().indices)}, {"30", 1, 1, 1, 2, 2, AsInts(kB)}}},
      {"delay_limits",
       [] {
         GifBuilder gif = Screen();
         // Both sides of the upper limit are covered: 6553 * 10 = 65530 still fits, while 6554 *
         // 10 = 65540 is held at 65535. At the lower end 0 becomes 1, but 1 becomes 10.
         for (int cs : {0, 1, 10, 6553, 6554, 65535}) gif.Gce({.delay_cs = cs}).Image(B());
         return gif.Trailer().Bytes();
       },
       10, 8,
       {{"1", 0, 0, 0, 2, 2}, {"10", 0, 0, 0, 2, 2}, {"100", 0, 0, 0, 2, 2}, {"65530", 0, 0, 0, 2, 2},
        {"65535", 0, 0, 0, 2, 2}, {"65535", 0, 0, 0, 2, 2}}},
      {"every_disposal_code",
       [] {
         GifBuilder gif = Screen();
         for (int d = 0; d < 8; ++d) gif.Gce({.delay_cs = 1, .disposal = d}).Image(B());
         return gif.Trailer().Bytes();
       },
       10, 8,
       // 7 is refused by the slot and leaves the template's value.
       {{"10", 0, 0, 0, 2, 2}, {"10", 1, 0, 0, 2, 2}, {"10", 2, 0, 0, 2, 2}, {"10", 3, 0, 0, 2, 2},
        {"10", 4, 0, 0, 2, 2}, {"10", 5, 0, 0, 2, 2}, {"10", 6, 0, 0, 2, 2}, {"10", 6, 0, 0, 2, 2}},
       /*template_draw_style=*/6},
      {"template_position_plus_image_offset",
       [] { return Screen().Gce({}).Image(B(2, 3)).Gce({}).Image(B(5, 7)).Trailer().Bytes(); },
       10, 8,
       {{"1", 0, 12, 23, 2, 2}, {"1", 0, 15, 27, 2, 2}},
       0, 10, 20},
      {"interlaced_and_local_table_frames",
       [] {
         Bytes tall;
         // Each row holds its own number as index, so rows put back in the wrong interlace order
         // show up as numbers out of sequence.
         for (int y = 0; y < 9; ++y) for (int x = 0; x < 2; ++x) tall.push_back(static_cast<std::uint8_t>(y));
         return Screen().Gce({}).Image({.width = 2, .height = 9, .indices = tall, .interlaced = true})
             .Gce({}).Image({.width = 2, .height = 2, .indices = {0, 1, 2, 3}, .local_palette = DistinctPalette(4)})
             .Trailer().Bytes();
       },
       10, 8,
       {{"1", 0, 0, 0, 2, 9, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}}, {"1", 0, 0, 0, 2, 2, {0, 1, 2, 3}}}},
      {"a_later_shorter_frame_decodes_as_itself",
       [] {
         // The long frame comes first, so bytes of it left behind the shorter frames in a reused
         // buffer or file would show.
         return Screen(64, 64).Gce({}).Image({.width = 64, .height = 64, .indices = Ramp(64, 64, 16)})
             .Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes();
       },
       64, 64,
       {{"1", 0, 0, 0, 64, 64, AsInts(Ramp(64, 64, 16))}, {"1", 0, 0, 0, 2, 2, AsInts(kB)}, {"1", 0, 0, 0, 3, 2, AsInts(kC)}}},
      {"bytes_after_the_trailer_are_ignored",
       [] { return Screen().Gce({.delay_cs = 2}).Image(B()).Trailer().Gce({.delay_cs = 9}).Image(C()).Trailer().Bytes(); },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}}},
      {"no_trailer_keeps_every_frame",
       [] { return Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3}).Image(C()).Bytes(); },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}, {"30", 0, 0, 0, 3, 2, AsInts(kC)}}},
      {"stray_byte_between_blocks_ends_the_data",
       [] { return Screen().Gce({.delay_cs = 2}).Image(B()).Raw({0x00}).Gce({.delay_cs = 3}).Image(C()).Trailer().Bytes(); },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}}},
      {"cut_inside_the_last_frame_shows_the_rows_that_decoded",
       [] {
         // 16 x 16 random indices: the first sub-block of 64 bytes holds a few rows.
         std::mt19937 rng(2);
         Bytes big(256);
         for (auto& v : big) v = static_cast<std::uint8_t>(rng() % 16);
         GifBuilder gif = Screen(16, 16);
         gif.Gce({.delay_cs = 5}).Image({.width = 16, .height = 16, .indices = big});
         gif.Gce({.delay_cs = 6}).Image({.width = 16, .height = 16, .indices = big, .sub_block_size = 64});
         // Keep the 64-byte first block and half of the second.
         const std::size_t second_data = gif.Size() - (SubBlocks(LzwEncode(big, 4), 64).size());
         // second_data is found by counting the encoded sub-blocks back from the end of the file.
         // From there one length byte and 64 data bytes make 65, and 30 more end inside the second
         // sub-block. Enough is decoded for the frame to keep its slot and its full 16 x 16 size.
         return gif.TruncateTo(second_data + 65 + 30).Bytes();
       },
       16, 16,
       {{"50", 0, 0, 0, 16, 16}, {"60", 0, 0, 0, 16, 16}}},
      {"structure_breaking_off_inside_an_extension_keeps_earlier_frames",
       [] {
         GifBuilder gif = Screen();
         gif.Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3}).Image(C()).Comment("cut here");
         // Dropping four bytes takes the comment's terminator and its last three letters away. The
         // break comes after the second image is complete, so both frames stay.
         return gif.DropLast(4).Bytes();
       },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}, {"30", 0, 0, 0, 3, 2, AsInts(kC)}}},
      {"structure_breaking_off_inside_a_descriptor_keeps_earlier_frames",
       [] { return Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3}).Image(C()).DropLast(20).Bytes(); },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}}},
      {"two_extensions_before_one_image_the_later_governs",
       [] { return Screen().Gce({.delay_cs = 2, .disposal = 1}).Gce({.delay_cs = 3, .disposal = 2}).Image(B()).Trailer().Bytes(); },
       10, 8,
       {{"30", 2, 0, 0, 2, 2, AsInts(kB)}}},
      {"extension_without_image_at_the_end_is_given_up",
       [] { return Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3}).Trailer().Bytes(); },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}}},
      {"extension_followed_only_by_plain_text_makes_no_frame",
       [] {
         // The extension with delay 3 governs only a text block, so it takes up no slot: the next
         // image is frame 2, with its own delay of 40 ms.
         return Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3, .disposal = 2}).PlainText("hi")
             .Gce({.delay_cs = 4, .disposal = 1}).Image(C(1, 1)).Trailer().Bytes();
       },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}, {"40", 1, 1, 1, 3, 2, AsInts(kC)}}},
      {"extension_without_image_sets_no_delay_for_the_next_short_one",
       // The imageless extension's 9 cs governs nothing: the short block after
       // it keeps the delay of the frame before, 20 ms.
       [] {
         return Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 9}).Raw({0x21, 0xF9, 1, 1 << 2, 0})
             .Image(C()).Trailer().Bytes();
       },
       10, 8,
       {{"20", 0, 0, 0, 2, 2, AsInts(kB)}, {"20", 1, 0, 0, 3, 2, AsInts(kC)}}},
      {"short_graphic_control_blocks_of_1_2_and_3_bytes",
       // 1 and 2 bytes hold the disposal but not the whole delay, which the
       // frame before gives; 3 bytes hold the delay too.
       [] {
         // The last block has two bytes again and takes 90 ms from the three-byte block before it,
         // so what carries over is the delay read most recently, not the first one in the file.
         return Screen().Gce({.delay_cs = 4, .disposal = 1}).Image(B())
             .Raw({0x21, 0xF9, 1, 2 << 2, 0}).Image(C())
             .Raw({0x21, 0xF9, 2, 3 << 2, 7, 0}).Image(B())
             .Raw({0x21, 0xF9, 3, 1 << 2, 9, 0, 0}).Image(C())
             .Raw({0x21, 0xF9, 2, 0, 5, 0}).Image(B())
             .Trailer().Bytes();
       },
       10, 8,
       {{"40", 1, 0, 0, 2, 2}, {"40", 2, 0, 0, 3, 2}, {"40", 3, 0, 0, 2, 2}, {"90", 1, 0, 0, 3, 2},
        {"90", 0, 0, 0, 2, 2}}},
      {"gif87a_full_screen_images_are_frames_of_their_own",
       // The first keeps the lead rules (the template's disposal), the others
       // are plain images: disposal 0.
       [] {
         // Each image after the first covers the whole 4 x 4 screen and therefore starts a new
         // frame. Smaller plain images are drawn into the frame before them, as the next case
         // shows.
         return GifBuilder(4, 4, "87a").GlobalPalette(kPalette).Image(A()).Image(FullScreen(1)).Image(FullScreen(2))
             .Trailer().Bytes();
       },
       4, 4,
       {{"10", 4, 0, 0, 4, 4, AsInts(kA)}, {"10", 0, 0, 0, 4, 4, AsInts(Fill(16, 1))},
        {"10", 0, 0, 0, 4, 4, AsInts(Fill(16, 2))}},
       /*template_draw_style=*/4},
      {"four_tiles_without_extensions_make_one_picture",
       [] {
         // None of the tiles covers the screen alone, so they stay one frame, whose slot spans all
         // four: left 0, top 0, 4 x 4.
         return Screen(4, 4).Image(Tile(0, 0, 1)).Image(Tile(2, 0, 2)).Image(Tile(0, 2, 3)).Image(Tile(2, 2, 4))
             .Trailer().Bytes();
       },
       4, 4,
       {{"10", 0, 0, 0, 4, 4, {},
         Drawn(0, 0, 4, 4, {{Tile(0, 0, 1)}, {Tile(2, 0, 2)}, {Tile(0, 2, 3)}, {Tile(2, 2, 4)}})}},
       /*template_draw_style=*/3},
      {"extension_image_partial_plain_image_then_extension_and_image",
       // The extension governs the first image (index 9 transparent) and the
       // frame; the plain image after it is opaque and drawn over it; the
       // slot covers both.
       [] {
         // B covers columns 1 and 2 and rows 1 and 2; C covers columns 2 to 4 and rows 2 and 3.
         // Together that is columns 1 to 4 and rows 1 to 3, hence a slot at (1, 1) of 4 x 3. The
         // pixels that neither image draws stay transparent.
         return Screen().Gce({.delay_cs = 5, .disposal = 2, .transparent = 9}).Image(B(1, 1)).Image(C(2, 2))
             .Gce({.delay_cs = 3, .disposal = 1}).Image(A(5, 3)).Trailer().Bytes();
       },
       10, 8,
       {{"50", 2, 1, 1, 4, 3, {}, Drawn(1, 1, 4, 3, {{B(1, 1), 9}, {C(2, 2)}})},
        {"30", 1, 5, 3, 4, 4, AsInts(kA)}}},
      {"a_comment_between_two_plain_images",
       [] { return Screen().Image(B(0, 0)).Comment("between").Image(C(4, 5)).Trailer().Bytes(); },
       10, 8,
       {{"10", 0, 0, 0, 7, 7, {}, Drawn(0, 0, 7, 7, {{B(0, 0)}, {C(4, 5)}})}},
       /*template_draw_style=*/3},
      {"a_lead_of_two_images_keeps_the_lead_rules",
       [] { return Screen().Image(C(6, 1)).Image(B(3, 2)).Gce({.delay_cs = 2}).Image(A()).Trailer().Bytes(); },
       10, 8,
       {{"10", 3, 3, 1, 6, 3, {}, Drawn(3, 1, 6, 3, {{C(6, 1)}, {B(3, 2)}})}, {"20", 0, 0, 0, 4, 4, AsInts(kA)}},
       /*template_draw_style=*/3},
      {"a_later_image_off_the_screen_adds_nothing",
       [] { return Screen().Image(B(5, 5)).Image(C(0, 9000)).Trailer().Bytes(); },
       10, 8,
       {{"10", 0, 5, 5, 2, 2, {}, Drawn(5, 5, 2, 2, {{B(5, 5)}})}}},
      {"extension_and_image_then_a_full_screen_plain_image",
       [] {
         // The full-screen image starts a frame of its own although no extension precedes it. It
         // gets the defaults of a plain image, 10 ms and disposal 0, and inherits neither the
         // extension's 2 nor the template's 5.
         return Screen(4, 4).Gce({.delay_cs = 5, .disposal = 2, .transparent = 9}).Image(B(1, 1)).Comment("x")
             .Image(FullScreen(3)).Trailer().Bytes();
       },
       4, 4,
       {{"50", 2, 1, 1, 2, 2, AsInts(kB)}, {"10", 0, 0, 0, 4, 4, AsInts(Fill(16, 3))}},
       /*template_draw_style=*/5},
      {"short_extension_keeps_the_previous_delay_and_the_template_disposal",
       [] { return Screen().Gce({.delay_cs = 4, .disposal = 1}).Image(B()).Raw({0x21, 0xF9, 0}).Image(C()).Trailer().Bytes(); },
       10, 8,
       {{"40", 1, 0, 0, 2, 2}, {"40", 3, 0, 0, 3, 2}},
       /*template_draw_style=*/3},
      {"undecodable_frame_in_the_middle_keeps_its_slot",
       [] {
         // The broken middle frame keeps its number, so the frame after it is still slot 3. Its
         // delay, disposal and position are read from the structure and don't depend on the
         // pixels.
         return Screen().Gce({.delay_cs = 1}).Image(B()).Gce({.delay_cs = 2, .disposal = 1})
             .Image({.left = 3, .top = 4, .width = 2, .height = 2, .indices = {}, .raw_data = Bytes{0xFF, 0xFF, 0xFF}})
             .Gce({.delay_cs = 3}).Image(C()).Trailer().Bytes();
       },
       10, 8,
       {{"10", 0, 0, 0, 2, 2}, {"20", 1, 3, 4, 0, 0}, {"30", 0, 0, 0, 3, 2}}},
      {"undecodable_last_frame_is_given_up",
       [] {
         // A broken frame at the very end is treated differently from one in the middle: its slot
         // is removed and the count goes back to 1.
         return Screen().Gce({.delay_cs = 1}).Image(B()).Gce({.delay_cs = 2})
             .Image({.width = 2, .height = 2, .indices = {}, .raw_data = Bytes{0xFF, 0xFF, 0xFF}}).Trailer().Bytes();
       },
       10, 8,
       {{"10", 0, 0, 0, 2, 2}}},
      {"huge_logical_screen",
       [] { return Screen(65535, 65535).Gce({}).Image(B(65000, 65001)).Trailer().Bytes(); },
       65535, 65535,
       {{"1", 0, 65000, 65001, 2, 2, AsInts(kB)}}},
      {"huge_image_rectangle_is_refused_without_allocating",
       [] {
         // 65535 * 65535 is more than four thousand million pixels for a few bytes of data. The
         // frame keeps its slot without a picture, and the frame after it loads as usual.
         return Screen().Gce({.delay_cs = 1})
             .Image({.width = 65535, .height = 65535, .indices = {}, .raw_data = LzwEncode(Fill(5000, 1), 4)})
             .Gce({.delay_cs = 2}).Image(B()).Trailer().Bytes();
       },
       10, 8,
       {{"10", 0, 0, 0, 0, 0}, {"20", 0, 0, 0, 2, 2}}},
      {"no_frames_in_a_file_of_header_and_trailer",
       [] { return Screen(7, 9).Trailer().Bytes(); },
       7, 9,
       {}},
      {"global_table_bigger_than_the_file",
       [] { return GifBuilder(33, 44).ScreenPacked(0x87).Raw({0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C}).Bytes(); },
       33, 44,
       {}},
  };
  return cases;
}

TEST(FrameSplitterFixtures, MarkerImageHoldsTheMarkerBytesInsideItsData) {
  const Bytes image = GifBuilder(64, 64).GlobalPalette(DistinctPalette(256)).Image(ImageWithMarkerInData()).Bytes();
  const Bytes marker = {0x00, 0x21, 0xF9};
  // The search starts behind the 13 header bytes, the 256 * 3 = 768 table bytes and the 10 + 1
  // bytes of descriptor and code size. A match can then come only from the image data, not from
  // the palette. If this fails, the lookalike case above no longer tests what it is meant to.
  const auto found = std::search(image.begin() + 13 + 768 + 11, image.end(), marker.begin(), marker.end());
  EXPECT_NE(found, image.end());
}

// FrameSplitter already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FrameSplitterCases : public FrameSplitter, public ::testing::WithParamInterface<FramesCase> {};

// The splitter reads `bytes` at a time while it lives.
class ReadSize {
 public:
  // SetInputReadBytes returns the size in force before, and the destructor puts it back. This also
  // happens when a fatal check leaves the test early, so a tiny read size can't leak into later
  // tests.
  explicit ReadSize(std::size_t bytes) : saved_(Module1::SetInputReadBytes(bytes)) {}
  ~ReadSize() { Module1::SetInputReadBytes(saved_); }
  // A copy would restore the saved size a second time, perhaps in the middle of another object's
  // life, so copying is ruled out.
  ReadSize(const ReadSize&) = delete;
  ReadSize& operator=(const ReadSize&) = delete;

 private:
  std::size_t saved_;
};

TEST_P(FrameSplitterCases, SlotsHoldTheFrames) {
  const FramesCase& c = GetParam();
  // SetUp has already made an array with the default template; this one replaces it with the
  // template the case needs, before anything is loaded.
  ResetSlots(c.template_draw_style, c.template_left, c.template_top);
  const std::int32_t n = Load(c.gif());
  EXPECT_EQ(n, state_.TotalFrames);
  EXPECT_EQ(state_.GifWidth, c.gif_width);
  EXPECT_EQ(state_.GifHeight, c.gif_height);
  // The component folder is the first choice, so TempDir must name it, with a slash at its end.
  // The fallback's path here would mean that the frame file could not be made in the first folder.
  EXPECT_EQ(state_.TempDir, component_.str() + "/");
  ExpectSlots(c.slots, c.name);
}

INSTANTIATE_TEST_SUITE_P(Gifs, FrameSplitterCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is read a little at a time, through a window that keeps the
// header block and the piece being cut: however small the reads, so wherever
// a read ends (inside a sub-block, a descriptor, a colour table, an
// extension, the header block itself), every case loads exactly as before.
TEST_P(FrameSplitterCases, SlotsHoldTheFramesWhateverTheReadSize) {
  const FramesCase& c = GetParam();
  const Bytes gif = c.gif();
  // With reads of 1 byte a read ends at every offset of the file; the larger sizes make the breaks
  // fall at other places in relation to the blocks.
  for (const std::size_t read_bytes : {1, 2, 3, 5, 8, 13, 31, 100, 777}) {
    SCOPED_TRACE("reads of " + std::to_string(read_bytes) + " bytes");
    const ReadSize reads(read_bytes);
    // A new array for each read size, so slots left from the round before can't make a failed load
    // look right.
    ResetSlots(c.template_draw_style, c.template_left, c.template_top);
    const std::int32_t n = Load(gif);
    EXPECT_EQ(n, state_.TotalFrames);
    EXPECT_EQ(state_.GifWidth, c.gif_width);
    EXPECT_EQ(state_.GifHeight, c.gif_height);
    ExpectSlots(c.slots, c.name);
  }
}

TEST_F(FrameSplitter, CutOffFrameShowsDecodedRowsExactlyAndTheRestTransparent) {
  std::mt19937 rng(2);
  Bytes big(256);
  for (auto& v : big) v = static_cast<std::uint8_t>(rng() % 16);
  GifBuilder gif = Screen(16, 16);
  gif.Gce({.delay_cs = 5}).Image({.width = 16, .height = 16, .indices = big});
  const std::size_t second = gif.Size();
  gif.Gce({.delay_cs = 6}).Image({.width = 16, .height = 16, .indices = big, .sub_block_size = 64});
  // Behind the second extension (8 bytes), the descriptor (10) and the code size (1) stands the
  // length byte of the first 64-byte sub-block.
  const std::size_t data = second + 8 + 10 + 1;
  // The four cuts fall 20 bytes into the first sub-block, right after it, 30 bytes into the second
  // block, and right after the second: both inside a block and on a block's edge.
  for (std::size_t keep : {data + 1 + 20, data + 65, data + 65 + 30, data + 65 + 65}) {
    SCOPED_TRACE("file cut at " + std::to_string(keep));
    // TruncateTo changes the builder it is called on, so each round cuts a copy and the full file
    // stays available for the next.
    GifBuilder cut = gif;
    ASSERT_EQ(Load(cut.TruncateTo(keep).Bytes()), 2);
    const PictureRef picture = (*slots_)(2).Picture();
    ASSERT_NE(picture, nullptr);
    int rows = 0;
    while (rows < 16 && picture->row_present(rows)) ++rows;
    // The cut must leave some rows but not all, otherwise the checks below would say nothing about
    // one of the two halves.
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 16);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (y < rows) {
          // The row where the data broke off keeps its decoded pixels; the
          // rest of it is transparent.
          if (!picture->IsTransparent(x, y)) {
            EXPECT_EQ(picture->row(y)[x], big[y * 16 + x]) << x << "," << y;
          }
        } else {
          EXPECT_FALSE(picture->row_present(y));
          EXPECT_TRUE(picture->IsTransparent(x, y));
        }
      }
    }
    // The first frame is whole.
    EXPECT_EQ(PictureIndices((*slots_)(1).Picture()), AsInts(big));
  }
}

// A file of several megabytes is read as the walk reaches it, a few
// megabytes at a time, and what the walk has left behind is given back
// during the load: frames that straddle the end of a read still come out
// whole, none is lost or doubled, and nothing ahead of the walk was given
// back.
TEST_F(FrameSplitter, AFileOfSeveralMegabytesIsReadAsTheWalkGoesAndLoadsEveryFrameWhole) {
  std::mt19937 rng(7);
  Bytes noise(512 * 512);
  // Random indices hardly shrink under LZW, so the file grows as large as the test needs: 9 MiB
  // over 64 frames is 147456 bytes a frame.
  for (auto& v : noise) v = static_cast<std::uint8_t>(rng() % 16);
  GifBuilder one = Screen(512, 512);
  const std::size_t start = one.Size();
  one.Gce({.delay_cs = 4}).Image({.width = 512, .height = 512, .indices = noise});
  const Bytes all = one.Bytes();
  // Only the extension and the image, without the header. The frame is encoded once and its bytes
  // are repeated, so 64 slow encodings are avoided.
  const Bytes frame(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  GifBuilder gif = Screen(512, 512);
  // The looping block makes a lead piece without an image, so the count must be 64 and not 65.
  gif.Netscape();
  constexpr int kFrames = 64;
  for (int i = 0; i < kFrames; ++i) gif.Raw(frame);
  gif.Trailer();
  ASSERT_GT(gif.Size(), std::size_t{9} << 20);  // more than two reads' worth
  ASSERT_EQ(Load(gif.Bytes()), kFrames);
  const std::vector<int> want = AsInts(noise);
  for (int n = 1; n <= kFrames; ++n) {
    ASSERT_EQ(PictureIndices((*slots_)(n).Picture()), want) << "frame " << n;
  }
}

// Reads go to about the length of the frame before: frames much longer or
// much shorter than the one before, and runs of one length, come out whole
// whatever the read size, the file ending where a read would go on.
TEST_F(FrameSplitter, FramesLongerOrShorterThanTheOneBeforeComeOutWholeWhateverTheReadSize) {
  std::mt19937 rng(5);
  // The list has equal neighbours (64 and 64, 96 and 96, 2 and 2), a big step up from 8 to 96 and
  // from 2 to 80, and big steps down, so a guess based on the frame before is right, too short and
  // too long in turn.
  const std::vector<int> sides = {64, 64, 8, 96, 96, 2, 2, 80, 40, 64};
  std::vector<Bytes> frames;
  GifBuilder gif = Screen(96, 96);
  for (const int side : sides) {
    Bytes noise(static_cast<std::size_t>(side) * side);
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng() % 16);
    gif.Gce({.delay_cs = 3}).Image({.width = side, .height = side, .indices = noise});
    frames.push_back(std::move(noise));
  }
  const Bytes bytes = gif.Trailer().Bytes();
  for (const std::size_t read_bytes : {1, 7, 300, 4096, 1 << 16}) {
    SCOPED_TRACE("reads of " + std::to_string(read_bytes) + " bytes");
    const ReadSize reads(read_bytes);
    ASSERT_EQ(Load(bytes), static_cast<std::int32_t>(sides.size()));
    for (std::size_t n = 1; n <= sides.size(); ++n) {
      EXPECT_EQ(PictureIndices((*slots_)(static_cast<std::int32_t>(n)).Picture()), AsInts(frames[n - 1]))
          << "frame " << n;
    }
  }
}

// Frames of one length, each many read steps long, take about one read of
// the file each (reads that only doubled what the piece had took about two).
TEST_F(FrameSplitter, FramesOfOneLengthTakeAboutOneReadEach) {
  std::mt19937 rng(6);
  constexpr int kFrames = 24;
  GifBuilder gif = Screen(128, 128);
  std::vector<Bytes> frames;
  for (int n = 0; n < kFrames; ++n) {
    Bytes noise(128 * 128);
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng() % 16);
    gif.Gce({.delay_cs = 3}).Image({.width = 128, .height = 128, .indices = noise});
    frames.push_back(std::move(noise));
  }
  const std::string path = files_.Write("anim.gif", gif.Trailer().Bytes()).string();
  // More than 8000 bytes a frame is over 31 steps of 256, so reading step by step would far exceed
  // the limit checked at the end.
  ASSERT_GT(fs::file_size(path), std::uintmax_t{kFrames} * 8000);  // each frame many reads of 256 bytes
  const ReadSize reads(256);
  int file_reads = 0;
  // The hook sees each file operation. Returning 0 lets the operation go ahead, so it merely
  // counts, and the path comparison leaves reads of the frame file out.
  const files::FaultHook saved = files::SetFaultHook([&](files::FileOperation operation, std::string_view at) {
    if (operation == files::FileOperation::Read && at == path) ++file_reads;
    return 0;
  });
  const std::int32_t loaded = LoadPath(path);
  // The old hook goes back before the first fatal check: if that check left the test early, the
  // hook would otherwise still refer to locals that no longer exist.
  files::SetFaultHook(saved);
  ASSERT_EQ(loaded, kFrames);
  for (int n = 1; n <= kFrames; ++n) {
    EXPECT_EQ(PictureIndices((*slots_)(n).Picture()), AsInts(frames[static_cast<std::size_t>(n - 1)])) << "frame " << n;
  }
  // The first frame's reads double (no frame before it to go by): a few more.
  EXPECT_LE(file_reads, kFrames + 8);
}

// The first piece itself runs past the first read (a comment of megabytes
// before the first image): it is walked again over more of the file and is
// still the lead piece, whose image is frame 1.
TEST_F(FrameSplitter, ALeadPieceLongerThanOneReadIsStillTheLeadPiece) {
  std::mt19937 rng(11);
  Bytes first(16 * 16);
  for (auto& v : first) v = static_cast<std::uint8_t>(rng() % 16);
  // Five MiB of comment put the first image far behind the start of the file, so the first piece
  // is still incomplete when the first read ends.
  const Bytes comment(std::size_t{5} << 20, 'x');
  GifBuilder gif = Screen(16, 16);
  gif.CommentBytes(comment).Image({.width = 16, .height = 16, .indices = first});
  gif.Gce({.delay_cs = 7}).Image({.width = 16, .height = 16, .indices = Fill(256, 3)});
  gif.Trailer();
  ResetSlots(/*draw_style=*/2);
  ASSERT_EQ(Load(gif.Bytes()), 2);
  // A lead piece keeps the template's disposal; a plain image's piece would get 0.
  EXPECT_EQ((*slots_)(1).DrawStyle(), 2);
  EXPECT_EQ((*slots_)(1).Tag(), "10");
  EXPECT_EQ(PictureIndices((*slots_)(1).Picture()), AsInts(first));
  EXPECT_EQ((*slots_)(2).Tag(), "70");
  EXPECT_EQ(PictureIndices((*slots_)(2).Picture()), AsInts(Fill(256, 3)));
}

TEST_F(FrameSplitter, CutOffFrameAfterALongerFrameShowsNoStaleBytes) {
  // The frame file still holds the long first frame behind the short cut-off
  // one; its tail must not be read as image data.
  std::mt19937 rng(4);
  Bytes noise(64 * 64);
  for (auto& v : noise) v = static_cast<std::uint8_t>(rng() % 16);
  GifBuilder gif = Screen(64, 64);
  gif.Gce({}).Image({.width = 64, .height = 64, .indices = noise});
  const std::size_t second = gif.Size();
  gif.Gce({}).Image({.width = 8, .height = 8, .indices = Fill(64, 3), .sub_block_size = 3});
  const std::size_t data = second + 8 + 10 + 1;
  // The cuts run byte by byte from just behind the first length byte to one byte short of the full
  // file, so the break falls at every position within the three-byte sub-blocks.
  for (std::size_t keep = data + 1; keep < gif.Size(); ++keep) {
    GifBuilder cut = gif;
    const std::int32_t n = Load(cut.TruncateTo(keep).Bytes());
    ASSERT_GE(n, 1);
    if (n == 1) continue;  // nothing of the short frame decoded: given up
    const PictureRef picture = (*slots_)(2).Picture();
    for (int y = 0; y < 8; ++y) {
      if (!picture->row_present(y)) continue;
      for (int x = 0; x < 8; ++x) {
        if (picture->IsTransparent(x, y)) continue;  // past the break in a cut-off row
        // The long frame holds random indices from 0 to 15 and the short one nothing but 3, so a
        // stale byte taken as image data would most likely give another index.
        EXPECT_EQ(picture->row(y)[x], 3) << "cut at " << keep << ", pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(FrameSplitter, NoNameMissingOrHiddenFileLeavesEarlierSlotsAlone) {
  ASSERT_EQ(Load(Screen().Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes()), 2);
  const std::string hidden = files_.Write(".hidden.gif", Screen().Gce({}).Image(B()).Trailer().Bytes()).string();
  fs::create_directory(files_ / "folder.gif");
  for (const std::string& name : {std::string(), (files_ / "missing.gif").string(), hidden,
                                  (files_ / "folder.gif").string(), std::string("   ")}) {
    // Set by hand before each attempt, so that the 0 checked below must come from this load and
    // not from the attempt before.
    state_.TotalFrames = 2;
    EXPECT_EQ(LoadPath(name), 0) << "'" << name << "'";
    EXPECT_EQ(state_.TotalFrames, 0);
    // Two frames and the template make 3. A name that can't be used ends the load before the old
    // slots are removed, unlike a file that can be read but has a wrong signature.
    EXPECT_EQ(slots_->Count(), 3) << "earlier slots stay";
    EXPECT_TRUE(slots_->IsLoaded(2));
  }
}

TEST_F(FrameSplitter, WrongSignatureRemovesEarlierSlotsAndKeepsTheScreenSize) {
  ASSERT_EQ(Load(Screen(10, 8).Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes()), 2);
  // The first and last entries carry 50 x 60 in the place of the screen size. That the state keeps
  // 10 x 8 shows that nothing behind a wrong signature is taken over. The short entries test files
  // that end inside the signature or hold no byte at all.
  for (const Bytes& bytes : {Bytes{'g', 'i', 'f', '8', '9', 'a', 50, 0, 60, 0, 0, 0, 0, 0x3B}, Bytes{'G', 'I'}, Bytes{},
                             Bytes{'P', 'N', 'G', '8', '9', 'a', 50, 0, 60, 0, 0, 0, 0, 0x3B}}) {
    // Loaded again in each round, since the bad file before has removed the slots whose removal is
    // to be checked.
    ASSERT_EQ(Load(Screen(10, 8).Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes()), 2);
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_EQ(slots_->Count(), 1);
    EXPECT_EQ(state_.GifWidth, 10);
    EXPECT_EQ(state_.GifHeight, 8);
  }
}

TEST_F(FrameSplitter, ShortHeaderSetsOnlyTheSizeBytesItHas) {
  state_.GifWidth = 1;
  state_.GifHeight = 2;
  // The width's two bytes are there and read low byte first, giving 0x1234. Of the height only the
  // low byte 0x78 exists, so the value set beforehand stays whole and is not half replaced.
  EXPECT_EQ(Load(Bytes{'G', 'I', 'F', '8', '9', 'a', 0x34, 0x12, 0x78}), 0);
  EXPECT_EQ(state_.GifWidth, 0x1234);
  EXPECT_EQ(state_.GifHeight, 2);
  EXPECT_EQ(slots_->Count(), 1);
}

TEST_F(FrameSplitter, ReloadReplacesTheSlots) {
  ASSERT_EQ(Load(Screen().Gce({}).Image(B()).Gce({}).Image(C()).Gce({}).Image(A()).Trailer().Bytes()), 3);
  ASSERT_EQ(Load(Screen(5, 6).Gce({.delay_cs = 8}).Image(C()).Trailer().Bytes()), 1);
  EXPECT_EQ(slots_->Count(), 2);
  EXPECT_EQ((*slots_)(1).Tag(), "80");
  // Image C is 3 wide, where the earlier slot 1 held B, which is 2 wide, so the picture must be a
  // new one.
  EXPECT_EQ((*slots_)(1).Width(), 3);
  EXPECT_FALSE(slots_->IsLoaded(2));
}

TEST_F(FrameSplitter, SlotLimitStopsAt32767Frames) {
  GifBuilder gif = Screen(1, 1);
  // Forty frames more than fit, each with a delay and a colour derived from its number, so the
  // last slot shows which frame it holds. With the limit at 32767 the last frame kept is number
  // 32766 counted from 0: delay 66, so the tag is 660, and index 14.
  for (int i = 0; i < Module1::kMaxFrames + 40; ++i) {
    gif.Gce({.delay_cs = i % 100}).Image({.width = 1, .height = 1, .indices = {static_cast<std::uint8_t>(i % 16)}});
  }
  const Bytes bytes = gif.Trailer().Bytes();
  const std::int32_t n = Load(bytes);
  EXPECT_EQ(n, Module1::kMaxFrames);
  EXPECT_EQ(slots_->Count(), Module1::kMaxFrames + 1);
  EXPECT_EQ((*slots_)(Module1::kMaxFrames).Tag(), std::to_string(((Module1::kMaxFrames - 1) % 100) * 10));
  EXPECT_EQ(PictureIndices((*slots_)(Module1::kMaxFrames).Picture()),
            std::vector<int>{(Module1::kMaxFrames - 1) % 16});
}

TEST_F(FrameSplitter, HostileFilesLoadWithADefinedCount) {
  std::mt19937 rng(9);
  for (int round = 0; round < 150; ++round) {
    Bytes bytes = {'G', 'I', 'F'};
    const std::size_t length = 3 + rng() % 4000;
    // Random bytes, sometimes seeded with block starts so the walk gets further.
    while (bytes.size() < length) {
      // In about one step of eight a whole block start is added in place of a single byte. A block
      // is added complete, so a file may end a few bytes longer than length.
      const unsigned pick = rng() % 16;
      if (pick == 0) {
        for (std::uint8_t b : {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}) bytes.push_back(b);
      } else if (pick == 1) {
        // A descriptor at (0, 0) of 4 x 4 without a local table, followed by code size 2. The
        // random bytes after it are then read as image data.
        for (std::uint8_t b : {0x2C, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02}) bytes.push_back(b);
      } else {
        bytes.push_back(static_cast<std::uint8_t>(rng()));
      }
    }
    const std::int32_t n = Load(bytes);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, Module1::kMaxFrames);
    // Whatever the bytes hold, the returned count and the array must agree: n frames and the
    // template.
    EXPECT_EQ(slots_->Count(), n + 1);
    for (int i = 1; i <= n; ++i) {
      const PictureRef& picture = (*slots_)(i).Picture();
      if (picture) {
        // Widths and heights in a GIF go up to 65535, so the product is formed in 64 bits to keep
        // it from overflowing an int.
        EXPECT_LE(std::int64_t{picture->width()} * picture->height(), kMaxSurfacePixels);
      }
    }
  }
}

TEST_F(FrameSplitter, TruncationAtEveryByteNeverCrashesAndKeepsEarlierFrames) {
  GifBuilder gif = Screen();
  gif.Netscape().Comment("c");
  std::vector<std::size_t> frame_ends;
  for (int i = 0; i < 3; ++i) {
    gif.Gce({.delay_cs = i + 1, .transparent = 0}).Image(i == 1 ? C(1, 1) : B(2, 2));
    // The offset behind each image's last byte. A cut at this length or beyond contains the whole
    // frame.
    frame_ends.push_back(gif.Size());
  }
  const Bytes full = gif.Trailer().Bytes();
  // Both ends are included: the empty file, and the full one with its trailer.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const std::int32_t n = Load(cut);
    int complete = 0;
    for (std::size_t end : frame_ends) complete += length >= end ? 1 : 0;
    EXPECT_GE(n, complete) << "cut at " << length;
    // One frame more than the complete ones is allowed, because a frame that broke off may still
    // show some pixels; whether it does depends on where the cut falls.
    EXPECT_LE(n, complete + 1) << "cut at " << length;
    EXPECT_EQ(slots_->Count(), n + 1);
    for (int i = 1; i <= complete && i <= n; ++i) {
      EXPECT_EQ((*slots_)(i).Tag(), std::to_string(i * 10)) << "cut at " << length;
    }
  }
}

// ---------------------------------------------------------------------------
// The frame file.

TEST_F(FrameSplitter, FrameFileIsGoneAfterEveryPath) {
  // Success, a frame that fails to decode, a last piece given up, no frames at
  // all, a wrong signature: each load is checked for leftovers by Load().
  const Bytes files[] = {
      Screen().Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes(),
      Screen().Gce({}).Image({.width = 2, .height = 2, .indices = {}, .raw_data = Bytes{0xFF}}).Gce({}).Image(B()).Trailer().Bytes(),
      Screen().Gce({}).Image(B()).Gce({}).Trailer().Bytes(),
      Screen().Trailer().Bytes(),
      Bytes{'g', 'i', 'f'},
  };
  for (const Bytes& bytes : files) Load(bytes);
  EXPECT_TRUE(component_.Entries().empty());
  EXPECT_TRUE(fallback_.Entries().empty());
}

TEST_F(FrameSplitter, FramesOfOneTableShareOnePaletteAndHoldOneBytePerPixel) {
  ImageSpec local = C();
  local.local_palette = DistinctPalette(8);
  ASSERT_EQ(Load(Screen().Gce({}).Image(A()).Gce({}).Image(B()).Gce({}).Image(local).Gce({}).Image(C()).Trailer().Bytes()),
            4);
  // Addresses are compared, so two separate palettes with the same colours would fail. Frames 1, 2
  // and 4 use the global table; frame 3 brings its own.
  const auto palette_of = [&](int n) { return (*slots_)(n).Picture()->shared_palette().get(); };
  EXPECT_EQ(palette_of(1), palette_of(2));
  EXPECT_EQ(palette_of(1), palette_of(4));
  EXPECT_NE(palette_of(1), palette_of(3));
  for (int n = 1; n <= 4; ++n) {
    const PictureRef& picture = (*slots_)(n).Picture();
    // A 4 x 4 picture must take 16 bytes. Storing a colour for each pixel would take several times
    // as much.
    EXPECT_EQ(picture->pixel_bytes(), static_cast<std::size_t>(picture->width() * picture->height()));
  }
}

// Listing the folder opens a descriptor of its own, which is counted too. It is there in both
// counts and so cancels out when they are compared.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(FrameSplitter, NoFileStaysOpenAfterALoad) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
  const std::size_t before = OpenDescriptors();
  Load(Screen().Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes());
  Load(Screen().Gce({}).Image({.width = 2, .height = 2, .indices = {}, .raw_data = Bytes{0xFF}}).Trailer().Bytes());
  Load(Screen().Gce({}).Image({.width = 65535, .height = 65535, .indices = {}, .raw_data = Bytes{0}}).Gce({}).Image(B())
           .Trailer().Bytes());
  Load(Bytes{'g', 'i', 'f'});
  // With a missing component folder the last load has to go through the fallback, so the
  // descriptors of that path are covered as well.
  folders_.component = [this] { return (component_ / "missing").string(); };
  Load(Screen().Gce({}).Image(B()).Trailer().Bytes());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FrameSplitter, DefaultFolderIsTheComponentFolderAndIsLeftClean) {
  const fs::path component = files::ComponentFolder();
  if (::access(component.c_str(), W_OK) != 0) GTEST_SKIP() << component << " is not writable here";
  const std::vector<std::string> before = FrameLeftovers(component);
  const std::string path = files_.Write("anim.gif", Screen().Gce({}).Image(B()).Gce({}).Image(C()).Trailer().Bytes()).string();
  // Called without the folders argument, so the default folders are used; the other tests point
  // them at test folders.
  EXPECT_EQ(Module1::LoadGifFrames(path, *slots_, state_), 2);
  EXPECT_EQ(state_.TempDir, component.string() + "/");
  // Compared with the list taken before the load, since the real component folder may already hold
  // files with such names.
  EXPECT_EQ(FrameLeftovers(component), before);
}

TEST_F(FrameSplitter, UnwritableComponentFolderLoadsThroughTheTemporaryFolder) {
  const Bytes gif = Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3}).Image(C()).Trailer().Bytes();
  struct Case {
    std::string name;
    std::string folder;
  };
  // A path that doesn't exist and a path that names a plain file fail for different reasons, and
  // both must lead to the fallback.
  std::vector<Case> cases = {{"missing folder", (component_ / "not-there").string()},
                             {"a file, not a folder", files_.Write("plain-file", Bytes{1}).string()}};
  const fs::path read_only = files_ / "read-only";
  std::string why_not;
  if (const std::optional<UnwritableFolder> unwritable = ArrangeUnwritableFolder(files_.path(), why_not)) {
    cases.push_back({unwritable->what, unwritable->path.string()});
  } else {
    GTEST_SKIP() << why_not;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda keeps its own copy of the path, so it doesn't depend on the loop's case object.
    folders_.component = [folder = c.folder] { return folder; };
    ASSERT_EQ(Load(gif), 2);
    EXPECT_EQ((*slots_)(2).Tag(), "30");
    EXPECT_NE(Handle((*slots_)(2).Picture()), 0u);
    // TempDir shows that the frame file really was made in the fallback folder and not in the one
    // that refused it.
    EXPECT_EQ(state_.TempDir, fallback_.str() + "/");
  }
  fs::permissions(read_only, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(read_only));
}

TEST_F(FrameSplitter, NamesTakenByOthersAreNeverOpenedAndTheLoadMovesOn) {
  // Every frame-file name of the component folder is taken by a link to a
  // file that must stay untouched. A frame file without a name never meets
  // them; where the file system makes none (as the hook says here), the
  // splitter retries named ones, then falls back.
  const fs::path victim = files_.Write("victim", Bytes{'k', 'e', 'e', 'p'});
  char name[16];
  // The names run from p1.GIF to pFFFF.GIF, 65535 of them, in capital hexadecimal without leading
  // zeros. The longest needs 10 characters with its terminator and fits the buffer.
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    std::snprintf(name, sizeof name, "p%X.GIF", n);
    fs::create_symlink(victim, component_ / name);
  }
  const Bytes gif = Screen().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3}).Image(C()).Trailer().Bytes();
  const std::string path = files_.Write("anim.gif", gif).string();
  // Called directly and not through LoadPath, whose check for an empty component folder would fail
  // on the links made above.
  EXPECT_EQ(Module1::LoadGifFrames(path, *slots_, state_, folders_), 2);
  EXPECT_EQ(state_.TempDir, component_.str() + "/");

  // A path that ends in a slash is a folder, so this refuses just the files made without a name in
  // it. Creating a named file is let through, which sends the splitter on to the taken names.
  const files::FaultHook saved = files::SetFaultHook([](files::FileOperation operation, std::string_view at) {
    return operation == files::FileOperation::Create && !at.empty() && at.back() == '/' ? EOPNOTSUPP : 0;
  });
  EXPECT_EQ(Module1::LoadGifFrames(path, *slots_, state_, folders_), 2);
  files::SetFaultHook(saved);
  EXPECT_EQ(state_.TempDir, fallback_.str() + "/");
  EXPECT_EQ(files::ReadAll(victim.string()), (Bytes{'k', 'e', 'e', 'p'}));
  // Exactly the links made above are still there: none was replaced, and nothing was added.
  EXPECT_EQ(component_.Entries().size(), 0xFFFFu) << "no TMP file or new frame file left";
  EXPECT_TRUE(fallback_.Entries().empty());
}

TEST_F(FrameSplitter, WithoutAnyFrameFileTheLoadFailsAndLeavesNoSlot) {
  const Bytes gif = Screen().Netscape().Gce({.delay_cs = 2}).Image(B()).Gce({.delay_cs = 3, .disposal = 1}).Image(C(1, 1))
                        .Gce({.delay_cs = 4}).Image(A()).Trailer().Bytes();
  // A successful load first, so there are slots whose removal can be checked after the failure.
  ASSERT_EQ(Load(gif), 3);
  folders_.component = [this] { return (component_ / "missing").string(); };
  folders_.fallback = [this] { return (fallback_ / "missing").string(); };
  // The fallback's failure is the one told: the component folder was left.
  try {
    Load(gif);
    // Reached only if nothing was thrown. The failure is not fatal, so the state is still checked
    // below.
    ADD_FAILURE() << "a load without any frame file succeeded";
  } catch (const Error& error) {
    EXPECT_TRUE(error.Is(ErrorCode::PathNotFound)) << error.number() << ": " << error.text();
  }
  // The exception must not leave the state and the slots half filled: the count is 0 and only the
  // template is left.
  EXPECT_EQ(state_.TotalFrames, 0);
  EXPECT_EQ(slots_->Count(), 1) << "the earlier load's slots are gone, and no new one stays";
}

TEST_F(FrameSplitter, ControlsWithTheirOwnStateDoNotDisturbEachOther) {
  Module1::State other = InitializedState();
  SurfaceArray other_slots(SlotTemplate());
  const std::string three = files_.Write("three.gif", Screen(10, 8).Gce({}).Image(B()).Gce({}).Image(C()).Gce({})
                                                          .Image(A()).Trailer().Bytes()).string();
  const std::string one = files_.Write("one.gif", Screen(4, 5).Gce({}).Image(B()).Trailer().Bytes()).string();
  EXPECT_EQ(Module1::LoadGifFrames(three, *slots_, state_, folders_), 3);
  EXPECT_EQ(Module1::LoadGifFrames(one, other_slots, other, folders_), 1);
  // Checked after the second load: shared state would now show 1 frame and a width of 4 here.
  EXPECT_EQ(state_.TotalFrames, 3);
  EXPECT_EQ(state_.GifWidth, 10);
  EXPECT_EQ(other.TotalFrames, 1);
  EXPECT_EQ(other.GifWidth, 4);
}

}  // namespace
}  // namespace velmora::test
