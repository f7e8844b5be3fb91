// Writes the sample GIFs of examples/: small animations that show the three
// things a player must get right: disposal methods (leave in place, restore
// to background, restore to previous), transparency (pure white and pure
// black included) and frame offsets. Run as `make_examples DIR`; the files in
// the repository are its output, and a test checks that they still are.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r, g, b;
};

struct FrameSpec {
  int delay_cs = 0;
  int disposal = 0;
  int transparent = -1;  // -1 = none
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Bytes indices{};                 // rows top to bottom
  std::vector<Rgb> local_palette{};  // empty = use the global table; 2..256 entries, a power of two
};

// Size code of a colour table of `entries` colours (a power of two, 2..256).
int TableSizeCode(std::size_t entries) {
  int code = 0;
  while ((std::size_t{2} << code) < entries) ++code;
  return code;
}

void PutU16(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutTable(Bytes& out, const std::vector<Rgb>& colors) {
  for (const Rgb& c : colors) out.insert(out.end(), {c.r, c.g, c.b});
}

// Image data as GIF LZW codes that never use the code table: every index is
// sent as itself, with a clear code before the table would widen the codes.
// Bigger than real compression, but any decoder reads it, and the writer
// stays a few lines.
Bytes LiteralLzw(const Bytes& indices, int min_code_size) {
  const unsigned clear_code = 1u << min_code_size;
  const int code_width = min_code_size + 1;
  const std::size_t literals_per_clear = clear_code - 2;
  Bytes packed;
  std::uint32_t bits = 0;
  int bit_count = 0;
  auto emit = [&](unsigned code) {
    bits |= code << bit_count;
    bit_count += code_width;
    while (bit_count >= 8) {
      packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
      bits >>= 8;
      bit_count -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % literals_per_clear == 0) emit(clear_code);
    emit(indices[i]);
  }
  emit(clear_code + 1);
  if (bit_count > 0) packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  Bytes blocks;
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    blocks.push_back(static_cast<std::uint8_t>(n));
    blocks.insert(blocks.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                  packed.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// A GIF89a file: screen, global table, NETSCAPE loop-forever block, then each
// frame as graphic control extension + image.
Bytes WriteGif(int width, int height, const std::vector<Rgb>& global_palette, const std::vector<FrameSpec>& frames) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(out, width);
  PutU16(out, height);
  out.push_back(static_cast<std::uint8_t>(0xF0 | TableSizeCode(global_palette.size())));
  out.push_back(0);  // background index
  out.push_back(0);  // no aspect ratio
  PutTable(out, global_palette);
  out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  for (const FrameSpec& frame : frames) {
    const bool transparent = frame.transparent >= 0;
    out.insert(out.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>((frame.disposal << 2) | (transparent ? 1 : 0))});
    PutU16(out, frame.delay_cs);
    out.push_back(static_cast<std::uint8_t>(transparent ? frame.transparent : 0));
    out.push_back(0);
    out.push_back(0x2C);
    PutU16(out, frame.left);
    PutU16(out, frame.top);
    PutU16(out, frame.width);
    PutU16(out, frame.height);
    const std::vector<Rgb>& table = frame.local_palette.empty() ? global_palette : frame.local_palette;
    out.push_back(frame.local_palette.empty() ? 0 : static_cast<std::uint8_t>(0x80 | TableSizeCode(table.size())));
    if (!frame.local_palette.empty()) PutTable(out, frame.local_palette);
    const int min_code_size = std::max(2, TableSizeCode(table.size()) + 1);
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    const Bytes data = LiteralLzw(frame.indices, min_code_size);
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(0x3B);
  return out;
}

// An image of `width` x `height` indices drawn by `paint(x, y)`.
template <typename Painter>
Bytes Paint(int width, int height, Painter paint) {
  Bytes indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) indices[static_cast<std::size_t>(y * width + x)] = paint(x, y);
  }
  return indices;
}

// A ball bouncing twice along a floor. The floor is frame 1, left in place
// (disposal 1); every ball frame is restored to the background (disposal 2)
// before the next one, so the ball leaves no trail and the floor stays.
Bytes BouncingBall() {
  enum : std::uint8_t { kClear, kWhite, kRed, kDarkRed, kGreen, kDarkGreen, kSoil, kShade };
  const std::vector<Rgb> palette = {{255, 0, 255}, {255, 255, 255}, {220, 40, 40}, {120, 16, 16},
                                    {70, 170, 70}, {30, 100, 30},   {150, 100, 50}, {255, 150, 150}};
  std::vector<FrameSpec> frames;
  frames.push_back({.delay_cs = 5, .disposal = 1, .left = 0, .top = 40, .width = 64, .height = 8,
                    .indices = Paint(64, 8, [](int x, int y) {
                      if (y == 0) return std::uint8_t{kDarkGreen};
                      if (y < 3) return (x / 2 + y) % 3 == 0 ? std::uint8_t{kDarkGreen} : std::uint8_t{kGreen};
                      return (x + 2 * y) % 5 == 0 ? std::uint8_t{kDarkGreen} : std::uint8_t{kSoil};
                    })});
  const Bytes ball = Paint(12, 12, [](int x, int y) {
    const double r = std::hypot(x - 5.5, y - 5.5);
    if (r > 6.0) return std::uint8_t{kClear};
    if (r > 4.9) return std::uint8_t{kDarkRed};
    if (std::hypot(x - 3.5, y - 3.5) < 1.3) return std::uint8_t{kWhite};
    if (std::hypot(x - 4.0, y - 4.0) < 2.6) return std::uint8_t{kShade};
    return std::uint8_t{kRed};
  });
  for (int step = 0; step <= 8; ++step) {
    const double t = (step % 4) / 4.0;
    const int top = 28 - static_cast<int>(std::lround(24 * 4 * t * (1 - t)));
    frames.push_back({.delay_cs = 8, .disposal = 2, .transparent = kClear, .left = 2 + 6 * step, .top = top,
                      .width = 12, .height = 12, .indices = ball});
  }
  return WriteGif(64, 48, palette, frames);
}

// Rings dropped one by one at four offsets onto a black-and-white board,
// each left in place (disposal 0 or 1): the board shows through each ring's
// transparent middle. Then a cross of pure white, pure black and grey with
// transparent gaps lands in the centre.
Bytes LayeredRings() {
  enum : std::uint8_t { kClear, kWhite, kBlack, kRed, kGreen, kBlue, kYellow, kGrey };
  const std::vector<Rgb> palette = {{0, 255, 0},  {255, 255, 255}, {0, 0, 0},     {230, 50, 50},
                                    {40, 180, 60}, {50, 90, 230},   {250, 210, 40}, {128, 128, 128}};
  std::vector<FrameSpec> frames;
  frames.push_back({.delay_cs = 40, .disposal = 1, .left = 0, .top = 0, .width = 48, .height = 48,
                    .indices = Paint(48, 48, [](int x, int y) {
                      return ((x / 8) + (y / 8)) % 2 ? std::uint8_t{kBlack} : std::uint8_t{kWhite};
                    })});
  const std::uint8_t ring_colors[] = {kRed, kGreen, kBlue, kYellow};
  const int offsets[][2] = {{4, 4}, {24, 4}, {4, 24}, {24, 24}};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t color = ring_colors[i];
    frames.push_back({.delay_cs = 30, .disposal = i % 2, .transparent = kClear, .left = offsets[i][0],
                      .top = offsets[i][1], .width = 20, .height = 20,
                      .indices = Paint(20, 20, [color](int x, int y) {
                        const double r = std::hypot(x - 9.5, y - 9.5);
                        return r <= 9.5 && r >= 6.0 ? color : std::uint8_t{kClear};
                      })});
  }
  frames.push_back({.delay_cs = 80, .disposal = 1, .transparent = kClear, .left = 16, .top = 16, .width = 16,
                    .height = 16, .indices = Paint(16, 16, [](int x, int y) {
                      const bool bar = (x >= 6 && x < 10) || (y >= 6 && y < 10);
                      if (!bar || x == 8 || y == 8) return std::uint8_t{kClear};
                      if (x < 2 || y < 2 || x > 13 || y > 13) return std::uint8_t{kBlack};
                      return (x + y) % 2 ? std::uint8_t{kWhite} : std::uint8_t{kGrey};
                    })});
  return WriteGif(48, 48, palette, frames);
}

// A diamond circling over striped ground. The ground is frame 1; every
// diamond frame is restored to what was under it (disposal 3). The diamonds
// carry their own local colour table.
Bytes CirclingDiamond() {
  const std::vector<Rgb> palette = {{120, 170, 230}, {60, 100, 180}};
  std::vector<FrameSpec> frames;
  frames.push_back({.delay_cs = 10, .disposal = 1, .left = 0, .top = 0, .width = 48, .height = 32,
                    .indices = Paint(48, 32, [](int x, int y) {
                      return static_cast<std::uint8_t>(((x + y) / 4) % 2);
                    })});
  const std::vector<Rgb> diamond_palette = {{0, 0, 0}, {255, 220, 0}, {200, 120, 0}, {255, 255, 255}};
  const Bytes diamond = Paint(10, 10, [](int x, int y) {
    const int d = std::abs(2 * x - 9) + std::abs(2 * y - 9);
    if (d > 9) return std::uint8_t{0};
    if (d > 6) return std::uint8_t{2};
    return d < 3 ? std::uint8_t{3} : std::uint8_t{1};
  });
  constexpr int kSteps = 8;
  for (int step = 0; step < kSteps; ++step) {
    const double angle = 2 * 3.14159265358979 * step / kSteps;
    frames.push_back({.delay_cs = 12, .disposal = 3, .transparent = 0,
                      .left = 19 + static_cast<int>(std::lround(15 * std::cos(angle))),
                      .top = 11 + static_cast<int>(std::lround(9 * std::sin(angle))), .width = 10, .height = 10,
                      .indices = diamond, .local_palette = diamond_palette});
  }
  return WriteGif(48, 32, palette, frames);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  struct Example {
    const char* name;
    Bytes bytes;
  };
  const Example examples[] = {
      {"disposal.gif", BouncingBall()},
      {"transparency.gif", LayeredRings()},
      {"previous.gif", CirclingDiamond()},
  };
  for (const Example& example : examples) {
    const std::filesystem::path path = dir / example.name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(example.bytes.data()), static_cast<std::streamsize>(example.bytes.size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "make_examples: cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  return 0;
}
