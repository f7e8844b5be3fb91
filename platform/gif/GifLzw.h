// GIF's variable-width LZW, decoded: the image data of one GIF image, read
// from its data sub-blocks as the file holds them, into indices in display
// order, with the code stream read exactly as giflib reads it (code widths,
// clear and end codes, a full table kept until the next clear code).
//
// Every string of the table is a stretch of the output already written, so a
// code is one copy from earlier output; nothing is read or written outside the
// spans given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::gif {

// Highest LZW minimum code size (giflib refuses larger ones; it accepts 0 and
// 1, and so do we).
inline constexpr int kMaxMinCodeSize = 8;

// Why decoding stopped.
enum class LzwStop : std::uint8_t {
  Complete,  // every index of the output was written
  EndCode,   // the end-of-information code came first
  DataEnd,   // the data ran out inside or before a code
  BadCode,   // a code that is not in the table (nor the one about to be)
};

struct LzwOutcome {
  std::size_t indices = 0;  // indices produced, at most the count asked for
  LzwStop stop = LzwStop::Complete;
};

// `sub_blocks`: the image data as stored after the minimum code size, each
// block a length byte and that many bytes, up to a zero length; the data also
// ends where the span ends (a block cut off there keeps what it has).

// The loop that decodes: both give the same indices and outcome (what lies
// past the indices produced may differ). ShortStrings, which stores a
// literal as one byte behind a branch, is the faster where the data holds
// about a code an index (noise); LongStrings, which stores every code
// alike, elsewhere. Auto picks by the data's length against the output's.
enum class LzwLoop : std::uint8_t { Auto, ShortStrings, LongStrings };

// Which build of the loops: the best the processor runs (on x86-64, the one
// for BMI2 where it has it), or the plain one, which gives the same indices.
enum class LzwBuild : std::uint8_t { Best, Plain };

// Decodes into `out` in the order the codes give (the stored order) until
// `out` is full or the data stops; min_code_size 0..kMaxMinCodeSize. Where
// it stops short, the next few indices of `out` (up to 16) are zero and the
// rest as they were.
LzwOutcome DecodeLzw(std::span<const std::uint8_t> sub_blocks, int min_code_size, std::span<std::uint8_t> out,
                     LzwLoop loop = LzwLoop::Auto, LzwBuild build = LzwBuild::Best);

// What DecodeLzw would produce for `count` indices, without writing any: the
// same codes walked with string lengths only.
LzwOutcome MeasureLzw(std::span<const std::uint8_t> sub_blocks, int min_code_size, std::size_t count);

// No LZW data of `data_bytes` bytes decodes to more indices than this: a
// code has at least min_code_size + 1 bits, and the k-th code after a clear
// code gives at most k indices (each table entry is one longer than a string
// before it), and never more than the table's 4096 entries can hold.
std::size_t MostIndices(std::size_t data_bytes, int min_code_size) noexcept;

// The LZW data of one image and its layout.
struct LzwImage {
  std::span<const std::uint8_t> sub_blocks;
  int min_code_size = 0;
  int width = 0;   // > 0
  int height = 0;  // > 0
  bool interlaced = false;
  LzwLoop loop = LzwLoop::Auto;
  LzwBuild build = LzwBuild::Best;
};

// Decodes the image into `out` (width x height, rows in display order) and
// returns how many rows, in stored order, decoded completely. Rows that did
// not decode hold whatever the decoder got to (the caller marks them).
int DecodeImage(const LzwImage& image, std::span<std::uint8_t> out);

// Like DecodeImage, but returns the number of indices decoded (in stored
// order), so a row cut off part way is known.
std::size_t DecodeImageIndices(const LzwImage& image, std::span<std::uint8_t> out);

// The number of rows DecodeImage would decode completely, without decoding.
int CountDecodableRows(const LzwImage& image);

// The display row of the row stored at position `stored` of an image of
// `height` rows (interlaced: passes of every 8th row from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1).
int InterlacedDisplayRow(int stored, int height) noexcept;

}  // namespace velmora::gif
