// The generated corpus. The container (screen, tables, extensions, sub-blocks)
// is written by the tests' GifBuilder; the image data by the fast LZW encoder,
// since the large file alone holds 47 million pixels of noise.
#include "bench/GeneratedCorpus.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "tests/support/GifBuilder.h"

namespace velmora::bench {
namespace {

using test::GceSpec;
using test::GifBuilder;
using test::ImageSpec;
using Indices = std::vector<std::uint8_t>;

// splitmix64: the same numbers on every platform and compiler, unlike the
// standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. bound - 1
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

constexpr std::uint8_t kTransparent = 255;  // the transparent index of every delta frame

// 256 distinct colours, none of them pure white or pure black, so that an
// opaque pixel never looks like a transparent one by accident.
std::vector<test::Rgb> Palette256() {
  std::vector<test::Rgb> colors;
  for (int i = 0; i < 256; ++i) {
    colors.push_back({static_cast<std::uint8_t>(16 + (i * 37) % 224), static_cast<std::uint8_t>(8 + i % 240),
                      static_cast<std::uint8_t>(20 + (i * 101) % 200)});
  }
  return colors;
}

// A background of soft bands with one pixel in eight dithered: what a
// photographic first frame looks like to LZW.
Indices Background(int width, int height, int colors, Random& random) {
  Indices out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int index = ((y / 9) * 7 + x / 23) % colors;
      if (random.Below(8) == 0) index = static_cast<int>(random.Below(static_cast<std::uint32_t>(colors)));
      out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(index);
    }
  }
  return out;
}

// A sprite: an ellipse of a moving colour pattern with some noise, the
// corners outside the ellipse transparent.
Indices Sprite(int width, int height, int frame, int first_color, int colors, Random& random) {
  Indices out(static_cast<std::size_t>(width) * height, kTransparent);
  const double rx = width / 2.0;
  const double ry = height / 2.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = (x + 0.5 - rx) / rx;
      const double dy = (y + 0.5 - ry) / ry;
      if (dx * dx + dy * dy > 1.0) continue;
      int index = first_color + ((x / 4 + y / 4 + frame) % colors);
      if (random.Below(16) == 0) index = first_color + static_cast<int>(random.Below(static_cast<std::uint32_t>(colors)));
      out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(index);
    }
  }
  return out;
}

// One image with its own graphic-control extension.
void AddFrame(GifBuilder& gif, const GceSpec& gce, int left, int top, int width, int height, const Indices& indices,
              int min_code_size) {
  gif.Gce(gce);
  ImageSpec image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.min_code_size = min_code_size;
  image.raw_data = test::LzwEncode(indices, min_code_size);
  gif.Image(image);
}

// A point moving over [0, range] and back, frame by frame.
int Bounce(int frame, int speed, int range) {
  if (range <= 0) return 0;
  const int period = 2 * range;
  const int at = (frame * speed) % period;
  return at <= range ? at : period - at;
}

// 64 x 64, 20 full frames of 32 colours: a square moving over bands.
std::vector<std::uint8_t> Small() {
  Random random(0x5EED0001);
  std::vector<test::Rgb> palette = Palette256();
  palette.resize(32);
  GifBuilder gif(64, 64);
  gif.GlobalPalette(palette).Netscape(0);
  for (int frame = 0; frame < 20; ++frame) {
    Indices pixels = Background(64, 64, 24, random);
    const int sx = Bounce(frame, 5, 48);
    const int sy = Bounce(frame, 3, 48);
    for (int y = sy; y < sy + 16; ++y) {
      for (int x = sx; x < sx + 16; ++x) pixels[static_cast<std::size_t>(y) * 64 + x] = static_cast<std::uint8_t>(24 + frame % 8);
    }
    AddFrame(gif, {.delay_cs = 5, .disposal = 1}, 0, 0, 64, 64, pixels, 5);
  }
  return gif.Trailer().Bytes();
}

// The frame files that share one shape: a full first frame, then sprites
// moving over it.
struct DeltaShape {
  std::uint64_t seed;
  int width;
  int height;
  int frames;
  int delay_cs;
  // Size of sprite n (1-based frame number, >= 2).
  std::function<std::pair<int, int>(int)> sprite_size;
  // Disposal of frame n (>= 2).
  std::function<int(int)> disposal;
};

std::vector<std::uint8_t> Deltas(const DeltaShape& shape) {
  Random random(shape.seed);
  GifBuilder gif(shape.width, shape.height);
  gif.GlobalPalette(Palette256()).Netscape(0);
  AddFrame(gif, {.delay_cs = shape.delay_cs, .disposal = 1}, 0, 0, shape.width, shape.height,
           Background(shape.width, shape.height, 200, random), 8);
  for (int frame = 2; frame <= shape.frames; ++frame) {
    const auto [w, h] = shape.sprite_size(frame);
    const int left = Bounce(frame, 7, shape.width - w);
    const int top = Bounce(frame, 5, shape.height - h);
    AddFrame(gif, {.delay_cs = shape.delay_cs, .disposal = shape.disposal(frame), .transparent = kTransparent}, left,
             top, w, h, Sprite(w, h, frame, 200, 48, random), 8);
  }
  return gif.Trailer().Bytes();
}

// 480 x 270, 120 frames: sprites of 96..160 x 72..120 at offsets, with
// transparency; every third one restores to background, the others stay.
std::vector<std::uint8_t> Medium() {
  return Deltas({.seed = 0x5EED0002,
                 .width = 480,
                 .height = 270,
                 .frames = 120,
                 .delay_cs = 4,
                 .sprite_size = [](int frame) { return std::pair{96 + (frame * 16) % 80, 72 + (frame * 12) % 60}; },
                 .disposal = [](int frame) { return frame % 3 == 0 ? 2 : 1; }});
}

// 1024 x 768, 60 full frames of 8-bit noise: LZW's worst case.
std::vector<std::uint8_t> Large() {
  Random random(0x5EED0003);
  GifBuilder gif(1024, 768);
  gif.GlobalPalette(Palette256()).Netscape(0);
  Indices pixels(std::size_t{1024} * 768);
  for (int frame = 0; frame < 60; ++frame) {
    for (std::size_t i = 0; i < pixels.size(); i += 8) {
      const std::uint64_t bits = random.Next();
      for (std::size_t k = 0; k < 8; ++k) pixels[i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    AddFrame(gif, {.delay_cs = 10, .disposal = 1}, 0, 0, 1024, 768, pixels, 8);
  }
  return gif.Trailer().Bytes();
}

// 200 x 200, 2000 frames: a 40 x 40 sprite wandering over a full first frame;
// every fifth one restores to background.
std::vector<std::uint8_t> Long() {
  return Deltas({.seed = 0x5EED0004,
                 .width = 200,
                 .height = 200,
                 .frames = 2000,
                 .delay_cs = 2,
                 .sprite_size = [](int) { return std::pair{40, 40}; },
                 .disposal = [](int frame) { return frame % 5 == 0 ? 2 : 1; }});
}

// 320 x 240, 60 frames: 64 x 64 sprites that restore to the previous picture.
std::vector<std::uint8_t> Disposal3() {
  return Deltas({.seed = 0x5EED0005,
                 .width = 320,
                 .height = 240,
                 .frames = 60,
                 .delay_cs = 5,
                 .sprite_size = [](int) { return std::pair{64, 64}; },
                 .disposal = [](int) { return 3; }});
}

// 64 x 64, 100 full frames of 10 ms each.
std::vector<std::uint8_t> Timing10ms() {
  Random random(0x5EED0006);
  GifBuilder gif(64, 64);
  gif.GlobalPalette(Palette256()).Netscape(0);
  for (int frame = 0; frame < 100; ++frame) {
    AddFrame(gif, {.delay_cs = 1, .disposal = 1}, 0, 0, 64, 64, Background(64, 64, 200, random), 8);
  }
  return gif.Trailer().Bytes();
}

// One opaque pixel: what a peer costs before it does any work.
std::vector<std::uint8_t> Startup1x1() {
  GifBuilder gif(1, 1);
  gif.GlobalPalette({{40, 80, 120}, {200, 100, 50}});
  AddFrame(gif, {.delay_cs = 0, .disposal = 0}, 0, 0, 1, 1, Indices{1}, 2);
  return gif.Trailer().Bytes();
}

}  // namespace

const std::vector<CorpusEntry>& CorpusEntries() {
  static const std::vector<CorpusEntry> entries = {
      {"small", "table", "64x64, 20 full frames, 32 colours, disposal 1"},
      {"medium", "table", "480x270, 120 frames: full first frame, then sprites at offsets, transparency, disposal 1 and 2"},
      {"large", "table", "1024x768, 60 full frames of 8-bit noise (LZW's worst case), disposal 1"},
      {"long", "table", "200x200, 2000 frames: full first frame, then 40x40 sprites, transparency, disposal 1 and 2"},
      {"disposal3", "table", "320x240, 60 frames: full first frame, then 64x64 sprites with disposal 3 (restore to previous)"},
      {"timing10ms", "timing", "64x64, 100 full frames of 10 ms each, for the real-clock timing"},
      {"startup1x1", "startup", "1x1, one frame, for the peers' start-up cost"},
  };
  return entries;
}

std::vector<std::uint8_t> GenerateGif(std::string_view name) {
  if (name == "small") return Small();
  if (name == "medium") return Medium();
  if (name == "large") return Large();
  if (name == "long") return Long();
  if (name == "disposal3") return Disposal3();
  if (name == "timing10ms") return Timing10ms();
  if (name == "startup1x1") return Startup1x1();
  throw std::invalid_argument("no generated file is called " + std::string(name));
}

}  // namespace velmora::bench
