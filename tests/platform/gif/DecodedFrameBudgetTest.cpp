// The decoded-frame budget: pictures loaded beyond it keep their compressed
// data and decode when read, into a per-thread cache of a few pictures, so
// that a long animation plays in bounded memory with exactly the pixels it
// has when every frame is held decoded. The budget is lowered here so that
// small files cross it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/gif/Picture.h"
#include "platform/gif/PictureLoader.h"
#include "platform/gdi/SurfaceArray.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

// Sets the budget for one test and puts the old one back.
class BudgetOverride {
 public:
  explicit BudgetOverride(std::size_t bytes) : previous_(SetDecodedFrameBudget(bytes)) {}
  ~BudgetOverride() { SetDecodedFrameBudget(previous_); }
  BudgetOverride(const BudgetOverride&) = delete;
  BudgetOverride& operator=(const BudgetOverride&) = delete;

 private:
  std::size_t previous_;
};

constexpr int kFrameWidth = 48;
constexpr int kFrameHeight = 40;
constexpr std::size_t kFramePixels = std::size_t{kFrameWidth} * kFrameHeight;

// Soft diagonal bands that move with the frame: LZW packs them well.
Bytes Bands(int width, int height, int frame) {
  Bytes out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(((x + y + frame) / 5) % 12);
  }
  return out;
}

// An animation of `frames` band frames, some interlaced, some with a
// transparent index or a local table, at moving offsets; the last frame is
// cut off inside its data when `cut_last` is set.
Bytes Animation(int frames, bool cut_last) {
  GifBuilder gif(64, 64);
  gif.GlobalPalette(DistinctPalette(16)).Netscape();
  std::size_t last_data = 0;
  for (int n = 0; n < frames; ++n) {
    gif.Gce({.delay_cs = 2, .disposal = n % 3, .transparent = n % 4 == 1 ? 3 : -1});
    ImageSpec image{.left = n % 16, .top = (n * 3) % 24, .width = kFrameWidth, .height = kFrameHeight,
                    .indices = Bands(kFrameWidth, kFrameHeight, n), .interlaced = n % 5 == 2};
    if (n % 7 == 3) image.local_palette = DistinctPalette(12);
    // The first sub-block's length byte: after the descriptor, the table and the code size.
    if (n == frames - 1) last_data = gif.Size() + 10 + (image.local_palette.empty() ? 0 : 48) + 1;
    image.sub_block_size = 40;
    gif.Image(image);
  }
  if (cut_last) return gif.TruncateTo(last_data + 41 + 20).Bytes();  // a block and a half of the last frame
  return gif.Trailer().Bytes();
}

struct Snapshot {
  int width = 0;
  int height = 0;
  int transparent_index = -1;
  std::array<Color, 256> colors{};
  std::vector<int> indices;  // -1 for a missing row
};

class FrameBudget : public ::testing::Test {
 protected:
  // The pictures of the slots, read in full.
  std::vector<Snapshot> LoadAndRead(const Bytes& gif, std::vector<PictureRef>* keep = nullptr) {
    SurfaceArray slots(SlotTemplate());
    Module1::State state = InitializedState();
    const std::string path = files_.Write("anim.gif", gif).string();
    const std::int32_t n = Module1::LoadGifFrames(path, slots, state, FoldersAt(component_.path(), component_.path()));
    std::vector<Snapshot> out;
    for (std::int32_t i = 1; i <= n; ++i) {
      const PictureRef& picture = slots(i).Picture();
      if (!picture) {
        out.push_back({});
        continue;
      }
      out.push_back({picture->width(), picture->height(), picture->transparent_index(), picture->palette().colors,
                     PictureIndices(picture)});
      if (keep) keep->push_back(picture);
    }
    return out;
  }

  TempFolder component_{"velmora-component"};
  TempFolder files_{"velmora-files"};
};

TEST_F(FrameBudget, PicturesBeyondItAreKeptCompressedAndReadTheSame) {
  const Bytes gif = Animation(40, true);
  const std::vector<Snapshot> reference = LoadAndRead(gif);
  ASSERT_EQ(reference.size(), 40u);
  ASSERT_NE(std::count(reference.back().indices.begin(), reference.back().indices.end(), -1), 0)
      << "the last frame is cut off";

  const std::size_t held_before = DecodedFrameBytes();
  const BudgetOverride budget(held_before + 6 * kFramePixels);
  std::vector<PictureRef> pictures;
  const std::vector<Snapshot> lowered = LoadAndRead(gif, &pictures);
  ASSERT_EQ(lowered.size(), reference.size());
  ASSERT_EQ(pictures.size(), reference.size());

  std::size_t compressed = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    // The cut-off last frame is finished at load, so it stays decoded.
    const bool cut_off = i + 1 == pictures.size();
    EXPECT_EQ(pictures[i]->is_compressed(), i >= 6 && !cut_off);
    if (pictures[i]->is_compressed()) {
      ++compressed;
      EXPECT_LT(pictures[i]->pixel_bytes(), kFramePixels / 2) << "compressed data, not pixels";
    } else if (!cut_off) {
      EXPECT_EQ(pictures[i]->pixel_bytes(), kFramePixels);
    }
    EXPECT_EQ(lowered[i].width, reference[i].width);
    EXPECT_EQ(lowered[i].height, reference[i].height);
    EXPECT_EQ(lowered[i].transparent_index, reference[i].transparent_index);
    EXPECT_EQ(lowered[i].colors, reference[i].colors);
    EXPECT_EQ(lowered[i].indices, reference[i].indices);
  }
  EXPECT_EQ(compressed, 33u);
  EXPECT_LE(DecodedFrameBytes(), held_before + 7 * kFramePixels);
  // Only the last few compressed pictures read are held decoded.
  EXPECT_LE(DecompressionCacheBytes(), kDecompressedPicturesKept * kFramePixels);
  EXPECT_GT(DecompressionCacheBytes(), 0u);
}

TEST_F(FrameBudget, ARowStaysValidWhileAnotherCompressedPictureIsRead) {
  const Bytes gif = Animation(12, false);
  const std::vector<Snapshot> reference = LoadAndRead(gif);
  const BudgetOverride budget(0);
  std::vector<PictureRef> pictures;
  LoadAndRead(gif, &pictures);
  ASSERT_EQ(pictures.size(), 12u);
  ASSERT_TRUE(pictures[4]->is_compressed());
  ASSERT_TRUE(pictures[9]->is_compressed());

  // Drawing frame 5 holds a row while frame 10 is read in full.
  const std::span<const std::uint8_t> held = pictures[4]->row(7);
  for (int y = 0; y < pictures[9]->height(); ++y) {
    const auto row = pictures[9]->row(y);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), reference[9].indices.begin() + y * kFrameWidth));
  }
  EXPECT_TRUE(std::equal(held.begin(), held.end(), reference[4].indices.begin() + 7 * kFrameWidth));
  // A picture released while cached gives its pixels back.
  const std::size_t cached = DecompressionCacheBytes();
  pictures[9].reset();
  EXPECT_EQ(DecompressionCacheBytes(), cached - kFramePixels);
}

TEST_F(FrameBudget, PixelsThatDoNotCompressStayDecoded) {
  // Noise over 256 colours: its LZW data is larger than its pixels, so keeping
  // it compressed would cost more memory, not less.
  std::mt19937 rng(3);
  Bytes noise(kFramePixels);
  for (auto& v : noise) v = static_cast<std::uint8_t>(rng());
  const Bytes gif = GifBuilder(kFrameWidth, kFrameHeight)
                        .GlobalPalette(DistinctPalette(256))
                        .Gce({})
                        .Image({.width = kFrameWidth, .height = kFrameHeight, .indices = noise})
                        .Gce({})
                        .Image({.width = kFrameWidth, .height = kFrameHeight, .indices = Bands(kFrameWidth, kFrameHeight, 0)})
                        .Trailer()
                        .Bytes();
  const BudgetOverride budget(0);
  std::vector<PictureRef> pictures;
  const std::vector<Snapshot> read = LoadAndRead(gif, &pictures);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_FALSE(pictures[0]->is_compressed());
  EXPECT_TRUE(pictures[1]->is_compressed());
  EXPECT_EQ(read[0].indices, AsInts(noise));
}

TEST_F(FrameBudget, DecodedBytesFollowThePicturesHeld) {
  const std::size_t before = DecodedFrameBytes();
  const Bytes gif = GifBuilder(8, 8).GlobalPalette(DistinctPalette(4)).Image({.width = 8, .height = 8, .indices = Fill(64, 2)}).Trailer().Bytes();
  const std::string path = files_.Write("one.gif", gif).string();
  PictureRef decoded = LoadPicture(path);
  EXPECT_FALSE(decoded->is_compressed());
  EXPECT_EQ(DecodedFrameBytes(), before + 64);
  {
    const BudgetOverride budget(before);
    EXPECT_EQ(DecodedFrameBudget(), before);
    PictureRef compressed = LoadPicture(path);
    EXPECT_TRUE(compressed->is_compressed());
    EXPECT_EQ(DecodedFrameBytes(), before + 64) << "compressed pictures hold no decoded bytes";
    EXPECT_EQ(PictureIndices(compressed), PictureIndices(decoded));
    EXPECT_EQ(compressed->handle() != decoded->handle(), true);
  }
  decoded.reset();
  EXPECT_EQ(DecodedFrameBytes(), before);
  EXPECT_EQ(DecodedFrameBudget(), kDecodedFrameBudgetBytes);
}

// Every pixel of the display after each step of two cycles.
std::vector<std::vector<Color>> PlayTwoCycles(const std::string& path, std::size_t* picture_bytes) {
  Kestrix control;
  control.LoadFile(path, true);
  std::vector<std::vector<Color>> steps;
  const std::int32_t frames = control.FrameCount();
  *picture_bytes = 0;
  for (std::int32_t n = 1; n <= frames; ++n) {
    if (const PictureRef& picture = Inside(control).Image1(n).Picture()) *picture_bytes += picture->pixel_bytes();
  }
  const Bitmap& display = Inside(control).Picture7.image();
  for (std::int32_t step = 0; step < 2 * frames; ++step) {
    control.NextFrame();
    std::vector<Color> pixels;
    for (int y = 0; y < display.height(); ++y) {
      for (int x = 0; x < display.width(); ++x) pixels.push_back(display.PixelAt(x, y));
    }
    steps.push_back(std::move(pixels));
  }
  return steps;
}

TEST_F(FrameBudget, AnAnimationBeyondItPlaysTheSamePixelsInLessMemory) {
  const std::string path = files_.Write("play.gif", Animation(30, true)).string();
  std::size_t all_decoded_bytes = 0;
  const auto reference = PlayTwoCycles(path, &all_decoded_bytes);
  ASSERT_EQ(reference.size(), 60u);

  const BudgetOverride budget(DecodedFrameBytes() + 4 * kFramePixels);
  std::size_t lowered_bytes = 0;
  const auto lowered = PlayTwoCycles(path, &lowered_bytes);
  ASSERT_EQ(lowered.size(), reference.size());
  for (std::size_t step = 0; step < reference.size(); ++step) {
    EXPECT_TRUE(lowered[step] == reference[step]) << "step " << step + 1;
  }
  // Every pixel of every frame, and the row marks of the cut-off one.
  EXPECT_GE(all_decoded_bytes, 30 * kFramePixels);
  EXPECT_LE(all_decoded_bytes, 30 * kFramePixels + 64);
  EXPECT_LT(lowered_bytes, all_decoded_bytes / 2);
  EXPECT_LE(DecompressionCacheBytes(), kDecompressedPicturesKept * kFramePixels);
}

TEST_F(FrameBudget, ComposedFramesBeyondItAreKeptCompressedAndReadTheSame) {
  // Frames of two band images each, the second plain and partial.
  GifBuilder builder(64, 64);
  builder.GlobalPalette(DistinctPalette(16));
  for (int n = 0; n < 12; ++n) {
    builder.Gce({.delay_cs = 2, .transparent = 3})
        .Image({.left = n, .width = kFrameWidth, .height = kFrameHeight, .indices = Bands(kFrameWidth, kFrameHeight, n)})
        .Image({.left = 10, .top = 20, .width = 30, .height = 30, .indices = Bands(30, 30, 2 * n)});
  }
  const Bytes gif = builder.Trailer().Bytes();
  std::vector<PictureRef> decoded;
  const std::vector<Snapshot> reference = LoadAndRead(gif, &decoded);
  ASSERT_EQ(reference.size(), 12u);
  for (const PictureRef& picture : decoded) EXPECT_FALSE(picture->is_compressed());
  const std::size_t composed_pixels = static_cast<std::size_t>(decoded[0]->width()) * decoded[0]->height();
  decoded.clear();

  const std::size_t held_before = DecodedFrameBytes();
  const BudgetOverride budget(held_before + 4 * composed_pixels);
  std::vector<PictureRef> pictures;
  const std::vector<Snapshot> lowered = LoadAndRead(gif, &pictures);
  ASSERT_EQ(lowered.size(), reference.size());
  std::size_t compressed = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    compressed += pictures[i]->is_compressed();
    EXPECT_EQ(lowered[i].width, reference[i].width);
    EXPECT_EQ(lowered[i].height, reference[i].height);
    EXPECT_EQ(lowered[i].colors, reference[i].colors);
    EXPECT_EQ(lowered[i].indices, reference[i].indices);
  }
  EXPECT_EQ(compressed, 8u);
  EXPECT_LE(DecodedFrameBytes(), held_before + 5 * composed_pixels);
}

}  // namespace
}  // namespace velmora::test
