// Our GIF LZW decoder against giflib: images encoded here with every code
// width, clear-code habit and string shape (single indices, long runs, a full
// table kept without clearing, the code that defines itself) must come back
// exactly as giflib decodes them, through the decoder and through the picture
// loader; damaged and cut-off code streams must stop where giflib stops,
// keeping the same rows, and never write outside the output.
#include "platform/gif/GifLzw.h"
#include "platform/gif/LzwEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Error.h"
#include "platform/gif/PictureLoader.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/platform/gif/GiflibDecode.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

// What an encoder does when its table is full.
enum class WhenFull { ClearEarly, KeepTable };

struct EncodeOptions {
  int min_code_size = 8;
  WhenFull when_full = WhenFull::ClearEarly;
  int clear_every = 0;        // codes between clear codes; 0 = only when full
  bool leading_clear = true;  // a clear code before the first index
};

// Where each code written ends, in bits from the start of the data, and the
// indices written by then.
struct CodeEnd {
  std::size_t bits;
  std::size_t indices;
};

// An LZW encoder of the test's own, whose code width follows the count of
// codes written exactly as a decoder counts codes read, so it may put clear
// codes anywhere and may keep a full table.
Bytes Encode(std::span<const std::uint8_t> indices, const EncodeOptions& options,
             std::vector<CodeEnd>* trace = nullptr) {
  const int m = options.min_code_size;
  const std::uint32_t clear_code = 1u << m;
  const std::uint32_t first_free = clear_code + 2;
  Bytes out;
  std::uint64_t bit_buffer = 0;
  int bit_count = 0;
  int width = m + 1;
  std::uint32_t limit = 1u << width;
  std::uint32_t running = first_free;
  std::uint32_t next = first_free;
  std::unordered_map<std::uint32_t, std::uint32_t> table;
  std::size_t bits_written = 0;
  std::size_t indices_written = 0;
  auto reset = [&] {
    table.clear();
    width = m + 1;
    limit = 1u << width;
    running = first_free;
    next = first_free;
  };
  // `code` and the number of indices it stands for.
  auto emit = [&](std::uint32_t code, std::size_t stands_for) {
    bit_buffer |= std::uint64_t{code} << bit_count;
    bit_count += width;
    bits_written += static_cast<std::size_t>(width);
    indices_written += stands_for;
    if (trace != nullptr) trace->push_back({bits_written, indices_written});
    while (bit_count >= 8) {
      out.push_back(static_cast<std::uint8_t>(bit_buffer & 0xFF));
      bit_buffer >>= 8;
      bit_count -= 8;
    }
    if (running < 4097 && ++running > limit && width < 12) {
      limit <<= 1;
      ++width;
    }
    if (code == clear_code) reset();
  };
  if (options.leading_clear) emit(clear_code, 0);
  if (!indices.empty()) {
    int codes = 0;
    std::uint32_t prefix = indices[0];
    std::size_t prefix_length = 1;
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint32_t key = (prefix << 8) | indices[i];
      if (auto found = table.find(key); found != table.end()) {
        prefix = found->second;
        ++prefix_length;
        continue;
      }
      emit(prefix, prefix_length);
      ++codes;
      if (options.clear_every > 0 && codes % options.clear_every == 0) {
        emit(clear_code, 0);
      } else if (next >= 4095 && options.when_full == WhenFull::ClearEarly) {
        emit(clear_code, 0);
      } else if (next < 4096) {
        table.emplace(key, next++);
      }
      prefix = indices[i];
      prefix_length = 1;
    }
    emit(prefix, prefix_length);
  }
  emit(clear_code + 1, 0);
  if (bit_count > 0) out.push_back(static_cast<std::uint8_t>(bit_buffer & 0xFF));
  return out;
}

// A one-image GIF around LZW data, with any minimum code size (0 and 1
// included, which the builder's own images do not take).
Bytes GifAround(int width, int height, bool interlaced, int min_code_size, std::span<const std::uint8_t> lzw) {
  GifBuilder gif(width, height);
  gif.GlobalPalette(DistinctPalette(256));
  gif.Raw({0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
           static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
           static_cast<std::uint8_t>(interlaced ? 0x40 : 0), static_cast<std::uint8_t>(min_code_size)});
  gif.Raw(SubBlocks(lzw));
  return gif.Trailer().Bytes();
}

// Indices in stored order (interlaced images store their rows in passes).
Bytes StoredOrder(const Bytes& display, int width, int height, bool interlaced) {
  if (!interlaced) return display;
  Bytes stored;
  for (int y : InterlacedRowOrder(height)) {
    stored.insert(stored.end(), display.begin() + static_cast<std::ptrdiff_t>(y) * width,
                  display.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
  }
  return stored;
}

// Cycle: indices 0, 1, 2 over and over, whose strings soon outgrow a chunk
// and come back in every phase.
enum class Content { Noise, Solid, Bands, Ramp, Cycle };

Bytes Make(Content content, int width, int height, int min_code_size, std::uint32_t seed) {
  const int colors = 1 << min_code_size;
  Bytes out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(width));
    const int y = static_cast<int>(i / static_cast<std::size_t>(width));
    int value = 0;
    switch (content) {
      case Content::Noise: value = static_cast<int>(rng() % static_cast<std::uint32_t>(colors)); break;
      case Content::Solid: value = colors - 1; break;
      case Content::Bands: value = (x / 7 + y / 3) % colors; break;
      case Content::Ramp: value = static_cast<int>(i % static_cast<std::size_t>(colors)); break;
      case Content::Cycle: value = static_cast<int>(i % 3) % colors; break;
    }
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

// The rows our decoder produces for the image's data (in sub-blocks of 255
// bytes), in display order, and how many decoded.
struct Ours {
  int rows = 0;
  Bytes indices;
};

// The rows, in display order, of the first `rows` rows in stored order.
std::vector<int> DecodedRows(int rows, int height, bool interlaced) {
  std::vector<int> out;
  for (int stored = 0; stored < rows && stored < height; ++stored) {
    out.push_back(interlaced ? gif::InterlacedDisplayRow(stored, height) : stored);
  }
  return out;
}

bool SameRows(const Bytes& a, const Bytes& b, int width, const std::vector<int>& rows) {
  for (int y : rows) {
    const auto at = static_cast<std::ptrdiff_t>(y) * width;
    if (!std::equal(a.begin() + at, a.begin() + at + width, b.begin() + at)) return false;
  }
  return true;
}

// Both decoding loops, each in the best build the processor runs and in the
// plain one, which every test here holds to the same results.
struct LoopChoice {
  gif::LzwLoop loop;
  gif::LzwBuild build;
};
constexpr LoopChoice kLoops[] = {{gif::LzwLoop::ShortStrings, gif::LzwBuild::Best},
                                 {gif::LzwLoop::LongStrings, gif::LzwBuild::Best},
                                 {gif::LzwLoop::ShortStrings, gif::LzwBuild::Plain},
                                 {gif::LzwLoop::LongStrings, gif::LzwBuild::Plain}};

std::string NameOf(LoopChoice choice) {
  return std::string(choice.loop == gif::LzwLoop::ShortStrings ? "short strings" : "long strings") +
         (choice.build == gif::LzwBuild::Best ? "" : ", plain build");
}

// DecodeLzw with each loop: both must give the same outcome and the same
// indices; `out` receives them (what lies past them is the last loop's).
gif::LzwOutcome DecodeLzw(std::span<const std::uint8_t> blocks, int min_code_size, std::span<std::uint8_t> out) {
  const Bytes before(out.begin(), out.end());
  std::optional<gif::LzwOutcome> first;
  Bytes first_out;
  for (const LoopChoice loop : kLoops) {
    std::copy(before.begin(), before.end(), out.begin());
    const gif::LzwOutcome outcome = gif::DecodeLzw(blocks, min_code_size, out, loop.loop, loop.build);
    if (!first) {
      first = outcome;
      first_out.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outcome.indices));
      continue;
    }
    EXPECT_EQ(outcome.indices, first->indices) << NameOf(loop);
    EXPECT_EQ(outcome.stop, first->stop) << NameOf(loop);
    EXPECT_TRUE(outcome.indices == first->indices &&
                std::equal(first_out.begin(), first_out.end(), out.begin()))
        << NameOf(loop) << ": other indices";
  }
  return *first;
}

Ours DecodeOurs(std::span<const std::uint8_t> lzw, int min_code_size, int width, int height, bool interlaced) {
  const Bytes blocks = SubBlocks(lzw);
  std::optional<Ours> first;
  for (const LoopChoice loop : kLoops) {
    Ours ours;
    ours.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    ours.rows = gif::DecodeImage({.sub_blocks = blocks, .min_code_size = min_code_size, .width = width,
                                  .height = height, .interlaced = interlaced, .loop = loop.loop,
                                  .build = loop.build},
                                 ours.indices);
    if (!first) {
      first = std::move(ours);
      continue;
    }
    EXPECT_EQ(ours.rows, first->rows) << NameOf(loop);
    EXPECT_TRUE(ours.rows == first->rows &&
                SameRows(ours.indices, first->indices, width, DecodedRows(ours.rows, height, interlaced)))
        << NameOf(loop) << ": other rows";
  }
  return *first;
}


struct LzwCase {
  const char* name;
  int width;
  int height;
  Content content;
  EncodeOptions options;
  bool interlaced = false;
};

std::vector<LzwCase> Cases() {
  std::vector<LzwCase> cases = {
      {"noise_8bit_fills_the_table_and_clears", 160, 120, Content::Noise, {.min_code_size = 8}},
      {"noise_8bit_keeps_the_full_table", 160, 120, Content::Noise, {.min_code_size = 8, .when_full = WhenFull::KeepTable}},
      {"noise_7bit_fills_the_table_and_clears", 150, 110, Content::Noise, {.min_code_size = 7}},
      {"noise_7bit_keeps_the_full_table", 150, 110, Content::Noise, {.min_code_size = 7, .when_full = WhenFull::KeepTable}},
      {"noise_4bit_keeps_the_full_table", 200, 100, Content::Noise, {.min_code_size = 4, .when_full = WhenFull::KeepTable}},
      {"noise_2bit", 97, 31, Content::Noise, {.min_code_size = 2}},
      {"noise_1bit_code_size", 64, 33, Content::Noise, {.min_code_size = 1}},
      {"noise_0bit_code_size", 40, 9, Content::Solid, {.min_code_size = 0}},
      {"solid_runs_define_themselves", 300, 200, Content::Solid, {.min_code_size = 2}},
      {"solid_8bit", 64, 64, Content::Solid, {.min_code_size = 8}},
      {"bands_3bit_interlaced", 70, 45, Content::Bands, {.min_code_size = 3}, true},
      {"ramp_5bit", 33, 17, Content::Ramp, {.min_code_size = 5}},
      {"noise_interlaced_every_height", 13, 29, Content::Noise, {.min_code_size = 6}, true},
      {"clear_codes_every_few_codes", 90, 40, Content::Bands, {.min_code_size = 4, .clear_every = 7}},
      {"clear_code_after_every_code", 20, 10, Content::Noise, {.min_code_size = 3, .clear_every = 1}},
      {"clear_codes_at_width_changes", 128, 64, Content::Noise, {.min_code_size = 8, .clear_every = 254}},
      // A clear code after every second to fifth code: it comes as every
      // code of a load of two and of four.
      {"clear_code_after_every_second_code", 60, 20, Content::Noise, {.min_code_size = 8, .clear_every = 2}},
      {"clear_code_after_every_third_code", 60, 20, Content::Noise, {.min_code_size = 8, .clear_every = 3}},
      {"clear_code_after_every_fourth_code", 60, 20, Content::Noise, {.min_code_size = 8, .clear_every = 4}},
      {"clear_code_after_every_fifth_code", 60, 20, Content::Noise, {.min_code_size = 8, .clear_every = 5}},
      // The full table without the leading clear code: one code fewer before
      // it fills, so it fills at the other code of a load of two.
      {"noise_8bit_keeps_the_full_table_no_leading_clear", 160, 120, Content::Noise,
       {.min_code_size = 8, .when_full = WhenFull::KeepTable, .leading_clear = false}},
      {"no_leading_clear_code", 50, 20, Content::Bands, {.min_code_size = 4, .leading_clear = false}},
      {"one_pixel", 1, 1, Content::Noise, {.min_code_size = 2}},
      {"one_row", 500, 1, Content::Ramp, {.min_code_size = 8}},
      {"one_column", 1, 300, Content::Bands, {.min_code_size = 2}, true},
  };
  return cases;
}

class LzwAgainstGiflib : public ::testing::TestWithParam<LzwCase> {};

TEST_P(LzwAgainstGiflib, DecodesWhatGiflibDecodes) {
  const LzwCase& c = GetParam();
  const Bytes display = Make(c.content, c.width, c.height, c.options.min_code_size, 7);
  const Bytes lzw = Encode(StoredOrder(display, c.width, c.height, c.interlaced), c.options);
  const Bytes file = GifAround(c.width, c.height, c.interlaced, c.options.min_code_size, lzw);

  const std::vector<ReferenceRows> reference = DecodeRowsWithGiflib(file);
  ASSERT_EQ(reference.size(), 1u);
  ASSERT_EQ(reference[0].rows_decoded, c.height) << "giflib decodes the test's encoding";
  ASSERT_EQ(reference[0].indices, display);

  const Ours ours = DecodeOurs(lzw, c.options.min_code_size, c.width, c.height, c.interlaced);
  EXPECT_EQ(ours.rows, c.height);
  EXPECT_EQ(ours.indices, display);
  const gif::LzwOutcome measured = gif::MeasureLzw(SubBlocks(lzw), c.options.min_code_size, display.size());
  EXPECT_EQ(measured.indices, display.size());
  EXPECT_EQ(measured.stop, gif::LzwStop::Complete);

  TempFolder folder;
  const PictureRef picture = LoadPicture(folder.Write("image.gif", file).string());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(PictureIndices(picture), AsInts(display));
}

INSTANTIATE_TEST_SUITE_P(Images, LzwAgainstGiflib, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifLzw, LongestStringsOfAFullTable) {
  // One index over 4096 x 2100 pixels: every code is one longer than the one
  // before, until the table is full at strings of over 4000 indices; the rest
  // is decoded from the full table.
  const int width = 4096;
  const int height = 2100;
  const Bytes display(static_cast<std::size_t>(width) * height, 1);
  for (WhenFull when_full : {WhenFull::KeepTable, WhenFull::ClearEarly}) {
    const Bytes lzw = Encode(display, {.min_code_size = 2, .when_full = when_full});
    const std::vector<ReferenceRows> reference = DecodeRowsWithGiflib(GifAround(width, height, false, 2, lzw));
    ASSERT_EQ(reference.size(), 1u);
    ASSERT_EQ(reference[0].rows_decoded, height);
    const Ours ours = DecodeOurs(lzw, 2, width, height, false);
    EXPECT_EQ(ours.rows, height);
    EXPECT_TRUE(ours.indices == display) << "indices differ";
  }
}

TEST(GifLzw, NoDataDecodesToMoreThanItsBound) {
  // The most a stream can give: one index over and over, every code one
  // longer than the one before (until the table is full). Neither it, cut
  // anywhere, nor random data goes past the bound for its size.
  std::mt19937 rng(5);
  for (int m = 1; m <= 8; ++m) {
    SCOPED_TRACE("min code size " + std::to_string(m));
    const Bytes run(std::size_t{3} << 20, 1);
    const Bytes longest = Encode(run, {.min_code_size = m, .when_full = WhenFull::KeepTable});
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{5000},
                                    longest.size()}) {
      const Bytes part(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, longest.size())));
      const gif::LzwOutcome outcome = gif::MeasureLzw(SubBlocks(part), m, run.size());
      EXPECT_LE(outcome.indices, gif::MostIndices(part.size(), m)) << part.size() << " bytes";
    }
    Bytes random(1 + rng() % 3000);
    for (auto& byte : random) byte = static_cast<std::uint8_t>(rng());
    EXPECT_LE(gif::MeasureLzw(SubBlocks(random), m, run.size()).indices, gif::MostIndices(random.size(), m));
  }
  // The bound is near what the longest strings give: within a factor of 4
  // for a short stream (where strings still grow a pixel a code).
  const Bytes run(std::size_t{1} << 20, 1);
  const Bytes longest = Encode(run, {.min_code_size = 2, .when_full = WhenFull::KeepTable});
  const Bytes part(longest.begin(), longest.begin() + 64);
  const std::size_t decoded = gif::MeasureLzw(SubBlocks(part), 2, run.size()).indices;
  EXPECT_GT(decoded * 4, gif::MostIndices(part.size(), 2));
}

TEST(GifLzw, InterlacedRowsMapToTheirPasses) {
  for (int height = 1; height <= 40; ++height) {
    const std::vector<int> order = InterlacedRowOrder(height);
    ASSERT_EQ(static_cast<int>(order.size()), height);
    for (int stored = 0; stored < height; ++stored) {
      EXPECT_EQ(gif::InterlacedDisplayRow(stored, height), order[stored]) << "height " << height << ", row " << stored;
    }
  }
}

TEST(GifLzw, NeverWritesPastItsOutput) {
  // Outputs of every length up to the image's, inside a larger buffer whose
  // guard bytes must stay as they were, for strings long and short (a cycle
  // repeats strings longer than a chunk, a solid run defines its own; 8-bit
  // noise is taken four literals at a time), with and without the leading
  // clear code (which moves the codes one place).
  constexpr std::uint8_t kGuard = 0xA5;
  for (const int min_code_size : {3, 8}) {
    for (const Content content : {Content::Solid, Content::Noise, Content::Bands, Content::Cycle}) {
      for (const bool leading_clear : {true, false}) {
        const Bytes indices = Make(content, 2000, 1, min_code_size, 3);
        const Bytes blocks =
            SubBlocks(Encode(indices, {.min_code_size = min_code_size, .leading_clear = leading_clear}));
        for (const LoopChoice loop : kLoops) {
          for (std::size_t count = 0; count <= indices.size(); ++count) {
            Bytes buffer(count + 64, kGuard);
            const gif::LzwOutcome outcome =
                gif::DecodeLzw(blocks, min_code_size, std::span(buffer).first(count), loop.loop, loop.build);
            EXPECT_EQ(outcome.indices, count);
            EXPECT_TRUE(
                std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count), indices.begin()));
            for (std::size_t i = count; i < buffer.size(); ++i) {
              ASSERT_EQ(buffer[i], kGuard) << NameOf(loop) << ", count " << count << ", min code size "
                                           << min_code_size;
            }
          }
        }
      }
    }
  }
}

TEST(GifLzw, StopsAndSaysWhy) {
  const Bytes indices = Make(Content::Bands, 40, 10, 4, 1);
  const Bytes lzw = Encode(indices, {.min_code_size = 4});
  struct Case {
    const char* name;
    Bytes data;
    int min_code_size;
    std::size_t count;
    gif::LzwStop stop;
    bool some_indices;
  };
  Bytes early_end = Encode(Bytes(indices.begin(), indices.begin() + 150), {.min_code_size = 4});
  const Case cases[] = {
      {"complete", lzw, 4, indices.size(), gif::LzwStop::Complete, true},
      {"end_code_first", early_end, 4, indices.size(), gif::LzwStop::EndCode, true},
      {"data_cut", Bytes(lzw.begin(), lzw.begin() + 20), 4, indices.size(), gif::LzwStop::DataEnd, true},
      {"no_data", {}, 4, indices.size(), gif::LzwStop::DataEnd, false},
      // 5-bit codes: clear (16), then 31, far beyond the table.
      {"code_beyond_the_table", {0xF0, 0x03}, 4, indices.size(), gif::LzwStop::BadCode, false},
      // Clear, then the first free code with no string before it.
      {"self_reference_after_clear", {0x50, 0x02}, 4, indices.size(), gif::LzwStop::BadCode, false},
      {"code_size_above_8", lzw, 9, indices.size(), gif::LzwStop::BadCode, false},
      {"nothing_asked", lzw, 4, 0, gif::LzwStop::Complete, false},
  };
  for (const Case& c : cases) {
    Bytes out(c.count);
    const Bytes blocks = SubBlocks(c.data);
    const gif::LzwOutcome decoded = DecodeLzw(blocks, c.min_code_size, out);
    EXPECT_EQ(decoded.stop, c.stop) << c.name;
    EXPECT_EQ(decoded.indices > 0, c.some_indices) << c.name;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoded.indices), indices.begin()))
        << c.name;
    const gif::LzwOutcome measured = gif::MeasureLzw(blocks, c.min_code_size, c.count);
    EXPECT_EQ(measured.indices, decoded.indices) << c.name;
    EXPECT_EQ(measured.stop, decoded.stop) << c.name;
  }
  // An end code wherever it falls among the codes.
  for (std::size_t length = 150; length < 160; ++length) {
    Bytes out(indices.size());
    const Bytes ended = Encode(Bytes(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(length)),
                               {.min_code_size = 4});
    const gif::LzwOutcome outcome = DecodeLzw(SubBlocks(ended), 4, out);
    EXPECT_EQ(outcome.indices, length);
    EXPECT_EQ(outcome.stop, gif::LzwStop::EndCode);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length), indices.begin()));
  }
}

TEST(GifLzw, SubBlockLayoutMakesNoDifference) {
  // The same codes in blocks of every size, in blocks of random sizes, cut
  // off inside a block, and followed by bytes behind the terminator.
  const Bytes display = Make(Content::Noise, 40, 30, 8, 5);
  const Bytes lzw = Encode(display, {.min_code_size = 8});
  std::mt19937 rng(8);
  std::vector<Bytes> layouts;
  for (std::size_t size : {1, 2, 7, 8, 9, 63, 254, 255}) layouts.push_back(SubBlocks(lzw, size));
  for (int round = 0; round < 20; ++round) {
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 400; ++i) sizes.push_back(1 + rng() % 255);
    layouts.push_back(SubBlocks(lzw, 255, sizes));
  }
  for (const Bytes& blocks : layouts) {
    Bytes with_tail = blocks;
    with_tail.insert(with_tail.end(), {5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Bytes out(display.size());
    const gif::LzwOutcome outcome = DecodeLzw(with_tail, 8, out);
    EXPECT_EQ(outcome.stop, gif::LzwStop::Complete);
    EXPECT_EQ(out, display);
  }
  // A block cut off by the end of the data keeps the bytes it has: as many
  // indices as the same bytes in a whole block give.
  const Bytes whole = SubBlocks(lzw, 255);
  for (std::size_t keep : {std::size_t{2}, std::size_t{100}, std::size_t{300}, whole.size() / 2}) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    // The same bytes with the last block's length set to what is there.
    const std::size_t block_start = (keep - 1) / 256 * 256;
    Bytes mended = cut;
    mended[block_start] = static_cast<std::uint8_t>(keep - block_start - 1);
    mended.push_back(0);
    Bytes a(display.size()), b(display.size());
    const gif::LzwOutcome from_cut = DecodeLzw(cut, 8, a);
    const gif::LzwOutcome from_mended = DecodeLzw(mended, 8, b);
    EXPECT_EQ(from_cut.indices, from_mended.indices) << "cut at " << keep;
    EXPECT_EQ(from_cut.stop, gif::LzwStop::DataEnd);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(from_cut.indices), display.begin()));
  }
}

TEST(GifLzw, StreamsCutAtEveryByteKeepEveryWholeCode) {
  // Noise whose codes grow to 12 bits, cut after every byte, in whole and
  // in uneven sub-blocks: exactly the indices of the codes that end before
  // the cut decode, wherever it falls (inside a code, between the two codes
  // of one load, at the end of what the decoder holds at a time). Past them
  // the next 16 indices read as zero, and the rest of the output is as it
  // was.
  constexpr std::uint8_t kGuard = 0xA5;
  const Bytes display = Make(Content::Noise, 60, 50, 8, 21);
  std::vector<CodeEnd> trace;
  const Bytes lzw = Encode(display, {.min_code_size = 8}, &trace);
  std::mt19937 rng(4);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 40; ++i) sizes.push_back(1 + rng() % 255);
  Bytes out(display.size());
  for (std::size_t keep = 0; keep < lzw.size(); ++keep) {
    const Bytes cut(lzw.begin(), lzw.begin() + static_cast<std::ptrdiff_t>(keep));
    std::size_t whole = 0;  // indices of the codes that end inside the cut
    for (const CodeEnd& end : trace) {
      if (end.bits <= keep * 8) whole = end.indices;
    }
    const gif::LzwStop stop = whole == display.size() ? gif::LzwStop::Complete : gif::LzwStop::DataEnd;
    for (const Bytes& blocks : {SubBlocks(cut), SubBlocks(cut, 255, sizes)}) {
      std::fill(out.begin(), out.end(), kGuard);
      const gif::LzwOutcome outcome = DecodeLzw(blocks, 8, out);
      ASSERT_EQ(outcome.indices, whole) << "cut at " << keep;
      ASSERT_EQ(outcome.stop, stop) << "cut at " << keep;
      ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(whole), display.begin()))
          << "cut at " << keep;
      for (std::size_t i = whole; i < out.size(); ++i) {
        ASSERT_EQ(out[i], i < whole + 16 ? 0 : kGuard) << "cut at " << keep << ", index " << i;
      }
      const gif::LzwOutcome measured = gif::MeasureLzw(blocks, 8, display.size());
      ASSERT_EQ(measured.indices, whole) << "cut at " << keep;
      ASSERT_EQ(measured.stop, stop) << "cut at " << keep;
    }
  }
}

TEST(GifLzw, CutOffStreamsKeepTheRowsGiflibKeeps) {
  // The data cut after every byte: the same rows decode as with giflib.
  for (bool interlaced : {false, true}) {
    const Bytes display = Make(Content::Noise, 12, 16, 4, 9);
    const Bytes lzw = Encode(StoredOrder(display, 12, 16, interlaced), {.min_code_size = 4});
    for (std::size_t keep = 0; keep <= lzw.size(); ++keep) {
      const Bytes cut(lzw.begin(), lzw.begin() + static_cast<std::ptrdiff_t>(keep));
      const std::vector<ReferenceRows> reference = DecodeRowsWithGiflib(GifAround(12, 16, interlaced, 4, cut));
      ASSERT_EQ(reference.size(), 1u);
      const Ours ours = DecodeOurs(cut, 4, 12, 16, interlaced);
      const int giflib_rows = reference[0].rows_decoded;
      ASSERT_EQ(ours.rows, giflib_rows) << "cut at " << keep << (interlaced ? ", interlaced" : "");
      EXPECT_TRUE(SameRows(ours.indices, reference[0].indices, 12, DecodedRows(ours.rows, 16, interlaced)));
      EXPECT_EQ(gif::CountDecodableRows({SubBlocks(cut), 4, 12, 16, interlaced}), ours.rows);
    }
  }
}

// Packs codes of one width, least significant bit first.
Bytes PackCodes(const std::vector<std::uint32_t>& codes, int width) {
  Bytes out;
  std::uint64_t buffer = 0;
  int bits = 0;
  for (std::uint32_t code : codes) {
    buffer |= std::uint64_t{code} << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
      buffer >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
  return out;
}

TEST(GifLzw, CodeBeyondTheTableEndsThePictureKeepingTheRowsBefore) {
  // A 4 x 4 image, 2-bit indices, 3-bit codes throughout: every literal comes
  // after a clear code (4), so the width never grows. Nine pixels, then code
  // 7, two beyond the table's next entry.
  const Bytes display = {1, 2, 3, 0, 3, 2, 1, 0, 2, 2, 2, 2, 1, 1, 1, 1};
  std::vector<std::uint32_t> codes;
  for (int i = 0; i < 9; ++i) {
    codes.push_back(4);
    codes.push_back(display[i]);
  }
  codes.push_back(7);
  for (int i = 9; i < 16; ++i) codes.push_back(display[i]);
  const Bytes file = GifAround(4, 4, false, 2, PackCodes(codes, 3));

  TempFolder folder;
  const PictureRef picture = LoadPicture(folder.Write("bad-code.gif", file).string());
  ASSERT_NE(picture, nullptr);
  // The ninth pixel shows; the rest of its row is transparent.
  const std::vector<int> got = PictureIndices(picture);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 9), (std::vector<int>{1, 2, 3, 0, 3, 2, 1, 0, 2}));
  EXPECT_FALSE(picture->IsTransparent(0, 2));
  for (int x = 1; x < 4; ++x) EXPECT_TRUE(picture->IsTransparent(x, 2));
  for (int x = 0; x < 4; ++x) EXPECT_TRUE(picture->IsTransparent(x, 3));
  // giflib makes up indices from that code on and keeps going.
  const std::vector<ReferenceRows> reference = DecodeRowsWithGiflib(file);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_GT(reference[0].rows_decoded, 2);
}

TEST(GifLzw, RandomCodeStreamsAgreeWithGiflibUpToABadCode) {
  // Random bytes as image data: where the stream ends or stops with an end
  // code, both decoders keep the same rows. At a code beyond the table we end
  // the image, while giflib goes on with made-up indices; the rows before it
  // are the same.
  std::mt19937 rng(17);
  int bad_codes = 0;
  int other_stops = 0;
  for (int round = 0; round < 400; ++round) {
    const int width = 1 + static_cast<int>(rng() % 24);
    const int height = 1 + static_cast<int>(rng() % 24);
    const int m = 1 + static_cast<int>(rng() % 8);
    const bool interlaced = rng() % 2 == 0;
    Bytes data(1 + rng() % 200);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
    if (round % 2 == 0) data[0] = static_cast<std::uint8_t>(1u << m);  // start with a clear code, often
    const std::vector<ReferenceRows> reference = DecodeRowsWithGiflib(GifAround(width, height, interlaced, m, data));
    ASSERT_EQ(reference.size(), 1u);
    const Ours ours = DecodeOurs(data, m, width, height, interlaced);
    const gif::LzwOutcome outcome =
        gif::MeasureLzw(SubBlocks(data), m, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    EXPECT_EQ(static_cast<int>(outcome.indices / static_cast<std::size_t>(width)), ours.rows);
    SCOPED_TRACE("round " + std::to_string(round));
    const int giflib_rows = reference[0].rows_decoded;
    if (outcome.stop == gif::LzwStop::BadCode) {
      ++bad_codes;
      EXPECT_LE(ours.rows, giflib_rows);
    } else {
      ++other_stops;
      EXPECT_EQ(ours.rows, giflib_rows);
    }
    EXPECT_TRUE(SameRows(ours.indices, reference[0].indices, width, DecodedRows(ours.rows, height, interlaced)));
  }
  EXPECT_GT(bad_codes, 0);
  EXPECT_GT(other_stops, 0);
}

// The encoder that keeps composed frames compressed: what it writes must
// decode to exactly its input (the decoder is held to giflib above), also for
// streams that fill the table many times.
TEST(LzwEncoder, WhatItWritesDecodesToItsInput) {
  std::mt19937 rng(11);
  for (int min_code_size = 2; min_code_size <= 8; ++min_code_size) {
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{300}, std::size_t{70000}}) {
      SCOPED_TRACE("code size " + std::to_string(min_code_size) + ", " + std::to_string(length) + " indices");
      Bytes indices(length);
      const std::uint32_t values = 1u << min_code_size;
      // Runs and noise: long strings and a table that fills and clears.
      for (std::size_t i = 0; i < length; ++i) {
        indices[i] = static_cast<std::uint8_t>((i / 64) % 3 == 0 ? (i / 7) % values : rng() % values);
      }
      const Bytes data = gif::EncodeLzwSubBlocks(indices, min_code_size);
      // Sub-blocks: lengths of 1..255 up to a zero length that ends the data.
      std::size_t at = 0;
      while (at < data.size() && data[at] != 0) at += 1 + data[at];
      EXPECT_EQ(at + 1, data.size());
      Bytes out(length + 5, 0xEE);
      const gif::LzwOutcome outcome = DecodeLzw(data, min_code_size, std::span(out).first(length));
      EXPECT_EQ(outcome.indices, length);
      EXPECT_TRUE(std::equal(indices.begin(), indices.end(), out.begin()));
      EXPECT_EQ(out[length], 0xEE);
    }
  }
}

}  // namespace
}  // namespace velmora::test
