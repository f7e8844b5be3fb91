// Writes the seed inputs of the fuzz targets built with the tests' GIF
// builder: small files, each showing one feature of the format or one way of
// breaking it, so fuzzing starts from every branch of the splitter and the
// picture loader. Usage: make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/GifBuilder.h"

namespace {

using velmora::test::Bytes;
using velmora::test::DistinctPalette;
using velmora::test::Fill;
using velmora::test::GifBuilder;
using velmora::test::Ramp;

// Four entries, so every index the seeds draw with this palette must stay within 0 to 3.
const std::vector<velmora::test::Rgb> kFour = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

// Each frame is a 4x4 block of one colour that shifts with its number, so neighbouring frames
// differ in place, colour and delay. Left is at most 3 and top at most 2, which keeps every block
// inside the 8x8 screen. Frame 5, for example, sits at left 1, top 2, is filled with index 1 and
// gets a delay of 30.
GifBuilder Animation(int frames, int disposal, int transparent) {
  GifBuilder gif(8, 8);
  gif.GlobalPalette(kFour).Netscape(0);
  for (int i = 0; i < frames; ++i) {
    gif.Gce({.delay_cs = 5 * (i + 1), .disposal = disposal, .transparent = transparent})
        .Image({.left = i % 4, .top = i % 3, .width = 4, .height = 4, .indices = Fill(16, static_cast<std::uint8_t>(i % 4))});
  }
  return gif.Trailer();
}

// Each name becomes part of a file name in main, so names must be unique: a repeated one would
// overwrite the earlier seed and still be counted.
std::vector<std::pair<std::string, Bytes>> Seeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  // The bytes are taken during the call, which is why the temporary builders passed below need not
  // outlive it.
  auto add = [&](std::string name, const GifBuilder& gif) { seeds.emplace_back(std::move(name), gif.Bytes()); };

  add("still-global-palette", GifBuilder(8, 8).GlobalPalette(kFour).Image({.width = 8, .height = 8, .indices = Ramp(8, 8, 4)}).Trailer());
  add("still-87a-no-palette", GifBuilder(4, 4, "87a").Image({.width = 4, .height = 4, .indices = Ramp(4, 4, 4)}).Trailer());
  add("still-gce-first", GifBuilder(6, 6).GlobalPalette(kFour).Gce({.delay_cs = 7, .disposal = 1, .transparent = 0})
                             .Image({.width = 6, .height = 6, .indices = Ramp(6, 6, 4)}).Trailer());
  // The disposal field of a GIF is three bits wide; 0 to 3 have a defined meaning and 4 to 7 are
  // reserved, so both sorts are covered. Odd values also make index 0 transparent, the index that
  // fills the first frame.
  for (int disposal = 0; disposal < 8; ++disposal) {
    add("animation-disposal-" + std::to_string(disposal), Animation(3, disposal, disposal % 2 ? 0 : -1));
  }
  // Index 1 is transparent here and fills every fourth frame, so 50 of the 200 frames draw nothing
  // visible.
  add("animation-many-frames", Animation(200, 2, 1));
  add("animation-no-app-extension", GifBuilder(5, 5).GlobalPalette(kFour)
                                        .Gce({.delay_cs = 10}).Image({.width = 5, .height = 5, .indices = Fill(25, 1)})
                                        .Gce({.delay_cs = 0, .disposal = 2}).Image({.left = 1, .top = 1, .width = 2, .height = 2, .indices = Fill(4, 2)})
                                        .Trailer());
  // Eleven rows give every interlace pass something to do: rows 0 and 8, then 4, then 2, 6 and 10,
  // then the five odd rows. The only palette is the image's own.
  add("interlaced-local-palette", GifBuilder(9, 11).Gce({.delay_cs = 3})
                                      .Image({.width = 9, .height = 11, .indices = Ramp(9, 11, 16),
                                              .local_palette = DistinctPalette(16), .interlaced = true})
                                      .Trailer());
  add("extensions", GifBuilder(4, 4).GlobalPalette(kFour).Comment("a comment").PlainText("text")
                        .Application("XMP Data", "XMP", Fill(20, 7)).Gce({.delay_cs = 2, .transparent = 3})
                        .Image({.width = 4, .height = 4, .indices = Ramp(4, 4, 4)}).Trailer());
  // The second frame spans columns 3 to 8 and rows 2 to 6 of a 4x4 screen, so just one column and
  // two rows of it overlap the screen.
  add("frame-out-of-bounds", GifBuilder(4, 4).GlobalPalette(kFour).Gce({.delay_cs = 1})
                                 .Image({.width = 4, .height = 4, .indices = Fill(16, 1)})
                                 .Gce({.delay_cs = 1, .disposal = 3})
                                 .Image({.left = 3, .top = 2, .width = 6, .height = 5, .indices = Fill(30, 2)})
                                 .Trailer());
  add("truncated-image-data", Animation(2, 1, -1).DropLast(6));
  // The signature and screen descriptor take 13 bytes, so 17 leaves 4 of the palette's 12 bytes
  // and cuts inside its second colour.
  add("truncated-in-header", GifBuilder(4, 4).GlobalPalette(kFour).TruncateTo(17));
  // 0x21 0xF9 0x04 opens a graphic control extension, but here it lies within image data. A reader
  // that searches for the pattern instead of walking the blocks would find a frame too many.
  add("separator-in-image-data", GifBuilder(4, 4).GlobalPalette(kFour).Gce({.delay_cs = 4})
                                     .Image({.width = 4, .height = 4, .raw_data = Bytes{0x00, 0x21, 0xF9, 0x04, 0x44, 0x01}})
                                     .Gce({.delay_cs = 4}).Image({.width = 4, .height = 4, .indices = Fill(16, 3)})
                                     .Trailer());
  add("bytes-after-trailer", Animation(2, 0, -1).Raw({0x00, 0x21, 0xF9, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00}));
  // The format fixes this block's size at 4. The sizes here are 2 and 0, and a zero size also
  // reads as a block terminator.
  add("short-gce", GifBuilder(4, 4).GlobalPalette(kFour).Gce({.delay_cs = 9, .block_size = 2})
                       .Image({.width = 4, .height = 4, .indices = Fill(16, 1)})
                       .Gce({.delay_cs = 9, .block_size = 0}).Image({.width = 2, .height = 2, .indices = Fill(4, 2)})
                       .Trailer());
  add("big-screen-small-frames", GifBuilder(2000, 1500).GlobalPalette(kFour).Netscape(0)
                                     .Gce({.delay_cs = 1}).Image({.width = 1, .height = 1, .indices = Fill(1, 1)})
                                     .Gce({.delay_cs = 1, .disposal = 2}).Image({.left = 1999, .top = 1499, .width = 1, .height = 1, .indices = Fill(1, 2)})
                                     .Trailer());
  add("zero-size-image", GifBuilder(4, 4).GlobalPalette(kFour).Gce({}).Image({.width = 0, .height = 0, .raw_data = Bytes{}}).Trailer());
  // With 256 colours the LZW codes start at 9 bits, so a 7-byte sub-block holds six whole codes
  // and part of a seventh: codes must be joined across sub-blocks.
  add("small-sub-blocks", GifBuilder(16, 16).GlobalPalette(DistinctPalette(256)).Gce({.delay_cs = 2})
                              .Image({.width = 16, .height = 16, .indices = Ramp(16, 16, 256), .sub_block_size = 7})
                              .Trailer());
  add("unknown-block", GifBuilder(4, 4).GlobalPalette(kFour).Gce({}).Image({.width = 4, .height = 4, .indices = Fill(16, 1)})
                           .Raw({0x99, 0x01, 0x02}).Trailer());
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  int written = 0;
  // The first failure ends the run with status 1 and leaves the seeds written so far in place.
  // Running again replaces files of the same name and leaves others alone.
  for (const auto& [name, bytes] : Seeds()) {
    const std::filesystem::path path = folder / ("seed-" + name + ".gif");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds in %s\n", written, folder.c_str());
  return 0;
}
