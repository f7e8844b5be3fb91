// GIF LZW decoding. The table holds, for each code, where its string was last
// written and how long it is: a new entry is the previous code's string plus
// the first index of the current one, which is exactly the stretch of output
// that starts at the previous code and runs one index into the current code.
// Decoding a code is then one forward copy from earlier output. The codes are
// read from a small buffer that the data sub-blocks are joined into a few
// hundred bytes at a time, each with one load at its bit position.
//
// A fast loop takes four codes of one load (fewer just before the codes
// widen) while nothing unusual comes (a clear or end code, the codes
// widening, the table filling, the end of the output or of the bytes joined
// so far); a careful path takes the rest, one code at a time. The two loops
// of LzwLoop differ in a literal only: in noise, where nearly every code is
// one, it is one byte stored behind a branch; elsewhere it is a chunk stored
// like a short string's, from a table of every index that the literals'
// entries point into, so that a literal and a string are taken alike, with
// no branch (or choice) on which it is. In noise of 7 or 8 bits, four
// literals in a row are also taken at once, as four bytes of one load
// (most loads of noise are that), the rest chunk by chunk as elsewhere.
//
// On x86-64 the loops are compiled twice, plainly and for processors with
// BMI2, whose shifts by a register's amount (shrx) take any registers and
// leave the flags alone; every code is such a shift. The processor is asked
// once which to use.
#include "platform/gif/GifLzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/os/Processor.h"

namespace velmora::gif {
namespace {

constexpr std::uint32_t kTableSize = 4096;  // codes have at most 12 bits
constexpr std::size_t kMaxCodeWidth = 12;
constexpr std::size_t kChunk = 16;  // bytes a fast copy moves at a time
constexpr std::size_t kMaxIndices = std::uint32_t{0xFFFFFFFF} - kTableSize;

// A string of the table: a stretch of output written earlier, where it
// starts in the low 32 bits and its length in the high ones, so that the
// loops make and store an entry whole.
using Entry = std::uint64_t;
constexpr Entry MakeEntry(std::size_t at, std::uint32_t length) noexcept {
  return static_cast<std::uint32_t>(at) | std::uint64_t{length} << 32;
}
constexpr std::uint32_t AtOf(Entry entry) noexcept { return static_cast<std::uint32_t>(entry); }
constexpr std::uint32_t LengthOf(Entry entry) noexcept { return static_cast<std::uint32_t>(entry >> 32); }

// Where a literal is a chunk, an entry holds instead the address its string
// is copied from, in the low 48 bits, and its length in the high 16: a
// literal's entry points into a constant table of every index, a string's
// into the output, so that taking either is the same load with no choice
// between two sources. Used only where the addresses fit in 48 bits.
constexpr unsigned kAddressBits = 48;
constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;
inline Entry MakeAddressEntry(const std::uint8_t* from, std::uint32_t length) noexcept {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(from)) | std::uint64_t{length} << kAddressBits;
}
inline const std::uint8_t* AddressOf(Entry entry) noexcept {
  return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(entry & kAddressMask));
}
inline bool FitsAddressEntry(const std::uint8_t* end) noexcept {
  return (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(end)) >> kAddressBits) == 0;
}

std::uint64_t LoadLittle64(const std::uint8_t* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The data sub-blocks' bytes, joined a stretch at a time into a small buffer
// of our own, so that the loops read codes from plain bytes and meet a
// sub-block's end only here, once every few hundred bytes. A code is read
// at its bit position with one 8-byte load; eight zero bytes behind the
// staged ones keep every such load inside the buffer. Nothing past the data
// is read.
constexpr std::size_t kStageBytes = 2048;
constexpr std::size_t kStagePad = 8;
// Codes the noise loop takes from one load at most (of the 57 bits it holds).
constexpr std::size_t kNoiseCodes = 4;

class Stage {
 public:
  explicit Stage(std::span<const std::uint8_t> sub_blocks) noexcept
      : from_(sub_blocks.data()), block_end_(from_), end_(from_ + sub_blocks.size()) {
    std::memset(bytes_, 0, kStagePad);
  }

  // Bits staged, counted from the start of the buffer.
  std::size_t BitsStaged() const noexcept { return bits_staged_; }

  // kNoiseCodes codes of the widest kind from bit positions below this one
  // are staged bytes.
  std::size_t FastStop() const noexcept { return fast_stop_; }

  // The bits from bit position `at` on (at least 57 of them, the positions
  // past the staged bytes zero).
  std::uint64_t BitsAt(std::size_t at) const noexcept { return LoadLittle64(bytes_ + (at >> 3)) >> (at & 7); }

  // Moves the bytes from bit position `at` on to the front and stages more
  // behind them; returns `at`'s new position. Kept out of the loops.
  [[gnu::noinline]] std::size_t Restage(std::size_t at) noexcept {
    const std::size_t from = at >> 3;
    const std::size_t keep = staged_ - std::min(from, staged_);
    std::memmove(bytes_, bytes_ + from, keep);
    staged_ = keep;
    // The bytes the next call stages are asked for now, while these are
    // decoded: a large image's data, just read in by the system, is mostly
    // not in the cache, and one sub-block copied at a time waits for it.
    const std::size_t left = static_cast<std::size_t>(end_ - from_);
    for (std::size_t ahead = kStageBytes; ahead < std::min(left, 2 * kStageBytes); ahead += 64) {
      __builtin_prefetch(from_ + ahead);
    }
    while (staged_ < kStageBytes && (from_ < block_end_ || NextBlock())) {
      const std::size_t take = std::min(static_cast<std::size_t>(block_end_ - from_), kStageBytes - staged_);
      std::memcpy(bytes_ + staged_, from_, take);
      from_ += take;
      staged_ += take;
    }
    std::memset(bytes_ + staged_, 0, kStagePad);
    bits_staged_ = staged_ * 8;
    fast_stop_ = staged_ * 8 >= kNoiseCodes * kMaxCodeWidth ? staged_ * 8 - kNoiseCodes * kMaxCodeWidth + 1 : 0;
    return at & 7;
  }

 private:
  // Steps over the length byte at from_ into the next non-empty sub-block; a
  // zero length ends the data, and so does the end of the span (a block cut
  // off keeps the bytes it has).
  bool NextBlock() noexcept {
    while (from_ < end_) {
      const std::size_t length = *from_++;
      if (length == 0) {
        end_ = from_;
        break;
      }
      block_end_ = from_ + std::min<std::size_t>(length, static_cast<std::size_t>(end_ - from_));
      if (block_end_ > from_) return true;
    }
    block_end_ = from_;
    return false;
  }

  std::size_t staged_ = 0;
  std::size_t bits_staged_ = 0;
  std::size_t fast_stop_ = 0;
  const std::uint8_t* from_;
  const std::uint8_t* block_end_;
  const std::uint8_t* end_;
  std::uint8_t bytes_[kStageBytes + kStagePad];
};

// Copies `length` indices from out[from] to out[to], where from + length <=
// to, clipped at `count`. Away from the end it moves whole chunks: bytes read
// past the string are earlier output or this copy's own, and bytes written
// past it are overwritten by the codes that follow.
inline void CopyOut(std::uint8_t* out, std::size_t from, std::size_t to, std::size_t length,
                    std::size_t count) noexcept {
  if (to + length + kChunk <= count) {
    const std::uint8_t* source = out + from;
    std::uint8_t* target = out + to;
    for (std::size_t i = 0; i < length; i += kChunk) {
      std::uint8_t chunk[kChunk];
      std::memcpy(chunk, source + i, kChunk);
      std::memcpy(target + i, chunk, kChunk);
    }
    return;
  }
  std::memcpy(out + to, out + from, std::min(length, count - to));
}

// Index i at byte i, for a literal's chunk.
constexpr auto kLiteralBytes = [] {
  std::array<std::uint8_t, 256 + kChunk> bytes{};
  for (std::size_t i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}();

// The literals' entries where entries hold addresses, made once and copied
// into each image's table.
const std::array<Entry, 256>& LiteralEntries() noexcept {
  static const std::array<Entry, 256> entries = [] {
    std::array<Entry, 256> made{};
    for (std::size_t c = 0; c < made.size(); ++c) made[c] = MakeAddressEntry(kLiteralBytes.data() + c, 1);
    return made;
  }();
  return entries;
}

// The decoder. kLiteralChunks: a literal is a chunk stored like a short
// string (no branch on which it is, which data of few literals among
// strings mispredicts), or else one byte behind a branch (cheaper where
// nearly every code is a literal, as in noise).
// kLiteralPacks (with kLiteralChunks, for min_code_size 7 or 8): four
// literals of one load are stored as four bytes at once, with their entries.
template <bool kWrite, bool kLiteralChunks, bool kLiteralPacks>
[[gnu::always_inline]] inline LzwOutcome Run(std::span<const std::uint8_t> sub_blocks, int min_code_size,
                                             std::uint8_t* out, std::size_t count) {
  static_assert(kLiteralChunks || !kLiteralPacks, "a literal pack makes address entries");
  // Codes the fast loop takes from one load at most.
  constexpr std::size_t kFastCodes = kNoiseCodes;
  if (min_code_size < 0 || min_code_size > kMaxMinCodeSize) return {0, LzwStop::BadCode};
  count = std::min<std::size_t>(count, kMaxIndices);  // table positions are 32-bit
  const std::uint32_t clear_code = 1u << min_code_size;
  const std::uint32_t end_code = clear_code + 1;
  const std::uint32_t first_free = clear_code + 2;
  // The fast loop runs while kFastCodes strings of up to kChunk indices can
  // each be stored as one chunk, and the last still falls short of the end.
  const std::size_t fast_end = count > kFastCodes * kChunk ? count - kFastCodes * kChunk : 0;

  // Entries first_free .. next - 1 are defined since the last clear code.
  // The literals' say only their length (for the fast loop, which also
  // takes the clear and end codes as too long for it).
  // Where a literal is a chunk, entries hold addresses (MakeAddressEntry).
  const auto make_entry = [&](std::size_t at, std::uint32_t length) noexcept {
    if constexpr (kLiteralChunks) return MakeAddressEntry(out + at, length);
    else return MakeEntry(at, length);
  };
  const auto length_of = [](Entry entry) noexcept {
    if constexpr (kLiteralChunks) return static_cast<std::uint32_t>(entry >> kAddressBits);
    else return LengthOf(entry);
  };
  // Where a string of the output starts (not for a literal's entry).
  const auto at_of = [&](Entry entry) noexcept -> std::size_t {
    if constexpr (kLiteralChunks) return static_cast<std::size_t>(AddressOf(entry) - out);
    else return AtOf(entry);
  };
  std::array<Entry, kTableSize> table;
  if constexpr (kLiteralChunks) {
    std::memcpy(table.data(), LiteralEntries().data(), clear_code * sizeof(Entry));
  }
  table[clear_code] = table[end_code] = make_entry(0, kTableSize + 1);
  // The code width grows the way giflib grows it, which comes to this: the
  // codes widen once the entry 2^width is next (giflib counts the codes read
  // since the clear code on from first_free, one ahead of the entries, since
  // the first code after a clear code defines none).
  std::size_t width = static_cast<std::size_t>(min_code_size) + 1;
  std::uint32_t mask = (1u << width) - 1;
  std::size_t next = first_free;
  // The entry the next code defines: the last string, where it was
  // written, and one index more; none (0) after a clear code, when the first
  // code defines no entry.
  Entry pending = 0;
  // For each code width, the bits of four codes above a literal's: all
  // clear where the four are literals.
  std::array<std::uint64_t, kMaxCodeWidth + 1> literal_pack_bits{};
  if constexpr (kLiteralPacks) {
    for (std::size_t w = width; w <= kMaxCodeWidth; ++w) {
      const std::uint64_t above_literal = ((std::uint64_t{1} << w) - 1) & ~std::uint64_t{clear_code - 1};
      for (std::size_t i = 0; i < kFastCodes; ++i) literal_pack_bits[w] |= above_literal << (i * w);
    }
  }

  Stage stage(sub_blocks);
  std::size_t at = 0;  // the bit position of the next code in the stage
  std::size_t produced = 0;
  std::uint32_t code;
  std::uint32_t length;
  // A literal or a string of the table, written at out[produced] (sets
  // `length`): false for any other code, and for a long string too near the
  // end, with nothing written. A string of up to kChunk indices is one chunk
  // stored, and so is a literal where its branch would be hard to predict.
  const auto fast_code = [&](std::uint32_t c) {
    if constexpr (!kLiteralChunks) {
      if (c < clear_code) {
        if constexpr (kWrite) out[produced] = static_cast<std::uint8_t>(c);
        length = 1;
        return true;
      }
    }
    if (c >= next) return false;
    const Entry entry = table[c];
    length = length_of(entry);
    if (length > kChunk) [[unlikely]] {
      // A long string, or the clear or end code (below first_free).
      if (c < first_free || produced + length > fast_end) return false;
      if constexpr (kWrite) CopyOut(out, at_of(entry), produced, length, count);
    } else if constexpr (kWrite) {
      const std::uint8_t* from;
      if constexpr (kLiteralChunks) from = AddressOf(entry);
      else from = out + AtOf(entry);
      std::uint8_t chunk[kChunk];
      std::memcpy(chunk, from, kChunk);
      std::memcpy(out + produced, chunk, kChunk);
    }
    return true;
  };
  // Codes widen once the entry they could not yet name is next.
  const auto widen_when_due = [&] {
    if (next > mask && width < kMaxCodeWidth) {
      ++width;
      mask = mask * 2 + 1;
    }
  };
  // The code's string, `length` indices at out[produced], is taken: the next
  // entry is it plus the first index of the string that follows.
  const auto take_string = [&] {
    pending = make_entry(produced, length + 1);
    produced += length;
  };
  while (produced < count) {
    // One code with every check: the first after a clear code, the last
    // ones, and any the fast loop leaves.
    if (at + width > stage.BitsStaged()) {
      at = stage.Restage(at);
      if (at + width > stage.BitsStaged()) return {produced, LzwStop::DataEnd};
    }
    code = static_cast<std::uint32_t>(stage.BitsAt(at)) & mask;
    at += width;
  any_code:
    if (code < clear_code) {
      if constexpr (kWrite) out[produced] = static_cast<std::uint8_t>(code);
      length = 1;
    } else if (code >= first_free && code < next) {
      const Entry entry = table[code];
      length = length_of(entry);
      if constexpr (kWrite) CopyOut(out, at_of(entry), produced, length, count);
    } else if (code == clear_code) {
      width = static_cast<std::size_t>(min_code_size) + 1;
      mask = (1u << width) - 1;
      next = first_free;
      pending = 0;
      continue;
    } else if (code == end_code) {
      return {produced, LzwStop::EndCode};
    } else if (code == next && pending != 0) {
      // The entry this very code defines: the previous string and its own
      // first index.
      length = length_of(pending);
      if constexpr (kWrite) {
        const std::size_t previous_at = at_of(pending);
        CopyOut(out, previous_at, produced, length - 1, count);
        if (produced + length - 1 < count) out[produced + length - 1] = out[previous_at];
      }
    } else {
      return {produced, LzwStop::BadCode};
    }
    if (pending != 0 && next < kTableSize) {
      table[next++] = pending;
    }
    widen_when_due();
    take_string();

    // The fast loop: literals and strings from the table, with a string
    // before them, away from the end of the output and of the staged bytes;
    // several codes of one load while none of them widens the codes or fills
    // the table. Any other code, and a long string too near the end, goes to
    // the careful path.
    while (produced < fast_end && at < stage.FastStop()) {
      std::uint64_t word = stage.BitsAt(at);
      if (next + (kFastCodes - 1) <= mask) {
        if constexpr (kLiteralPacks) {
          const std::uint64_t pack_bits = literal_pack_bits[width];
          if ((word & pack_bits) == 0) [[likely]] {
            // Loads of four literals, one after another while the bounds
            // above hold. Here next, produced and at move in step, so the
            // three come to one bound on at: the packs that keep next + 3
            // within mask and produced below fast_end, and the staged bits.
            const std::size_t step = kFastCodes * width;
            const std::size_t packs =
                std::min((mask - (kFastCodes - 1) - next) / kFastCodes, (fast_end - produced - 1) / kFastCodes);
            const std::size_t stop_at = std::min(stage.FastStop(), at + packs * step + 1);
            bool strings_next = false;
            // Where the next pack's bytes and entries go, and its first entry.
            std::uint8_t* to = out + produced;
            Entry* entries = table.data() + next;
            // The entries of a pack are four in a row, two vectors of two:
            // the string before and each literal's first index, then each
            // literal and the next one's. After the first pack the string
            // before is the last literal and its next, so the four run on
            // one from the last pack's.
            using EntryPair = Entry __attribute__((vector_size(2 * sizeof(Entry))));
            const Entry pair = make_entry(produced, 2);
            EntryPair low = {pending, pair};
            EntryPair high = {pair + 1, pair + 2};
            do {
              // A code's low byte is the literal (codes have at least 8 bits
              // here); each 8-byte store writes it and the bits after it,
              // which the next store or the codes after overwrite.
              if constexpr (kWrite) {
                const std::uint64_t bytes[kFastCodes] = {word, word >> width, word >> (2 * width),
                                                         word >> (3 * width)};
                for (std::size_t i = 0; i < kFastCodes; ++i) std::memcpy(to + i, &bytes[i], 8);
              }
              std::memcpy(entries, &low, sizeof low);
              std::memcpy(entries + 2, &high, sizeof high);
              low = high + 2;
              high += kFastCodes;
              to += kFastCodes;
              entries += kFastCodes;
              at += step;
              if (at >= stop_at) break;
              word = stage.BitsAt(at);
              strings_next = (word & pack_bits) != 0;
            } while (!strings_next);
            pending = low[0];
            const auto taken = static_cast<std::size_t>(entries - (table.data() + next));
            next += taken;
            produced += taken;
            if (!strings_next) {
              widen_when_due();
              continue;
            }
            // The next load holds a string: the four codes below take it
            // (the bounds still hold, and the codes do not widen).
          }
        }
        // Four codes, none of which widens the codes.
        if constexpr (kLiteralChunks && kWrite) {
          // Where the output goes is kept as an address, which is what the
          // chunk stores and the entries want; `produced` is brought up to
          // date where a code leaves the loop.
          std::uint8_t* to = out + produced;
#pragma GCC unroll 4
          for (std::size_t i = 0; i < kFastCodes; ++i) {
            code = static_cast<std::uint32_t>(word) & mask;
            word >>= width;
            at += width;
            if (code >= next) {
              produced = static_cast<std::size_t>(to - out);
              goto any_code;
            }
            const Entry entry = table[code];
            length = length_of(entry);
            if (length > kChunk) [[unlikely]] {
              produced = static_cast<std::size_t>(to - out);
              // A long string, or the clear or end code (below first_free).
              if (code < first_free || produced + length > fast_end) goto any_code;
              CopyOut(out, at_of(entry), produced, length, count);
            } else {
              std::uint8_t chunk[kChunk];
              std::memcpy(chunk, AddressOf(entry), kChunk);
              std::memcpy(to, chunk, kChunk);
            }
            table[next++] = pending;
            pending = MakeAddressEntry(to, length + 1);
            to += length;
          }
          produced = static_cast<std::size_t>(to - out);
          widen_when_due();
          continue;
        }
#pragma GCC unroll 4
        for (std::size_t i = 0; i < kFastCodes; ++i) {
          code = static_cast<std::uint32_t>(word) & mask;
          word >>= width;
          at += width;
          if (!fast_code(code)) goto any_code;
          table[next++] = pending;
          take_string();
        }
        widen_when_due();
        continue;
      }
      code = static_cast<std::uint32_t>(word) & mask;
      at += width;
      if (!fast_code(code)) goto any_code;
      if (next >= mask) {
        // The codes widen after this one, or the table is full or fills
        // with it: this code alone.
        if (next < kTableSize) {
          table[next++] = pending;
          widen_when_due();
        }
        take_string();
        continue;
      }
      table[next++] = pending;
      take_string();

      code = static_cast<std::uint32_t>(word >> width) & mask;
      at += width;
      if (!fast_code(code)) goto any_code;
      table[next++] = pending;
      widen_when_due();
      take_string();
    }
  }
  return {count, LzwStop::Complete};
}

// The loops, each compiled on its own (the BMI2 build where the processor
// has it).
using RunLoop = LzwOutcome (*)(std::span<const std::uint8_t>, int, std::uint8_t*, std::size_t);

template <bool kWrite, bool kLiteralChunks, bool kLiteralPacks>
[[gnu::noinline]] LzwOutcome RunPlain(std::span<const std::uint8_t> sub_blocks, int min_code_size, std::uint8_t* out,
                                      std::size_t count) {
  return Run<kWrite, kLiteralChunks, kLiteralPacks>(sub_blocks, min_code_size, out, count);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__BMI2__)
template <bool kWrite, bool kLiteralChunks, bool kLiteralPacks>
[[gnu::noinline, gnu::target("bmi2")]] LzwOutcome RunBmi2(std::span<const std::uint8_t> sub_blocks, int min_code_size,
                                                           std::uint8_t* out, std::size_t count) {
  return Run<kWrite, kLiteralChunks, kLiteralPacks>(sub_blocks, min_code_size, out, count);
}

bool HasBmi2() noexcept {
  static const bool has = processor::Has(processor::Feature::Bmi2);
  return has;
}

template <bool kWrite, bool kLiteralChunks, bool kLiteralPacks>
RunLoop PickLoop(LzwBuild build) noexcept {
  if (build == LzwBuild::Best && HasBmi2()) return RunBmi2<kWrite, kLiteralChunks, kLiteralPacks>;
  return RunPlain<kWrite, kLiteralChunks, kLiteralPacks>;
}
#else
template <bool kWrite, bool kLiteralChunks, bool kLiteralPacks>
RunLoop PickLoop(LzwBuild) noexcept {
  return RunPlain<kWrite, kLiteralChunks, kLiteralPacks>;
}
#endif

// Moves the rows of an image decoded in stored order to their display rows,
// in place: each cycle of the row permutation is followed once, holding one
// row aside.
void ToDisplayOrder(std::span<std::uint8_t> pixels, std::size_t width, int height) {
  std::vector<int> stored_of(static_cast<std::size_t>(height));
  for (int stored = 0; stored < height; ++stored) stored_of[InterlacedDisplayRow(stored, height)] = stored;
  std::vector<bool> placed(static_cast<std::size_t>(height), false);
  std::vector<std::uint8_t> held(width);
  auto row = [&](int y) { return pixels.data() + static_cast<std::size_t>(y) * width; };
  for (int start = 0; start < height; ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    if (stored_of[start] == start) continue;
    std::memcpy(held.data(), row(start), width);
    int to = start;
    for (;;) {
      const int from = stored_of[to];
      if (from == start) {
        std::memcpy(row(to), held.data(), width);
        break;
      }
      std::memcpy(row(to), row(from), width);
      placed[from] = true;
      to = from;
    }
  }
}

}  // namespace

LzwOutcome DecodeLzw(std::span<const std::uint8_t> sub_blocks, int min_code_size, std::span<std::uint8_t> out,
                     LzwLoop loop, LzwBuild build) {
  // As many bytes of data as indices or more: noise, whose strings are short.
  if (loop == LzwLoop::Auto) loop = sub_blocks.size() >= out.size() ? LzwLoop::ShortStrings : LzwLoop::LongStrings;
  // The chunked loops' entries hold addresses of 48 bits; where the output
  // or the table lies higher, the byte-literal loop gives the same indices.
  const bool addresses_fit =
      FitsAddressEntry(out.data() + out.size()) && FitsAddressEntry(kLiteralBytes.data() + kLiteralBytes.size());
  RunLoop run;
  if (!addresses_fit) run = PickLoop<true, false, false>(build);
  else if (loop == LzwLoop::LongStrings) run = PickLoop<true, true, false>(build);
  // A literal pack takes a code's low byte as its literal: codes of 8 bits
  // or more.
  else if (min_code_size >= 7 && min_code_size <= kMaxMinCodeSize) run = PickLoop<true, true, true>(build);
  else run = PickLoop<true, false, false>(build);
  const LzwOutcome outcome = run(sub_blocks, min_code_size, out.data(), out.size());
  // The chunks stored may reach past the last string: where the data
  // stopped short, that is no index, and reads as zero.
  const std::size_t written = std::min(out.size(), outcome.indices + kChunk);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(outcome.indices),
            out.begin() + static_cast<std::ptrdiff_t>(written), std::uint8_t{0});
  return outcome;
}

LzwOutcome MeasureLzw(std::span<const std::uint8_t> sub_blocks, int min_code_size, std::size_t count) {
  return RunPlain<false, false, false>(sub_blocks, min_code_size, nullptr, count);
}

std::size_t DecodeImageIndices(const LzwImage& image, std::span<std::uint8_t> out) {
  const auto width = static_cast<std::size_t>(image.width);
  const std::size_t count = std::min(out.size(), width * static_cast<std::size_t>(image.height));
  const LzwOutcome outcome = DecodeLzw(image.sub_blocks, image.min_code_size, out.first(count), image.loop, image.build);
  if (image.interlaced && image.height > 1) ToDisplayOrder(out.first(count), width, image.height);
  return outcome.indices;
}

int DecodeImage(const LzwImage& image, std::span<std::uint8_t> out) {
  return static_cast<int>(DecodeImageIndices(image, out) / static_cast<std::size_t>(image.width));
}

std::size_t MostIndices(std::size_t data_bytes, int min_code_size) noexcept {
  const std::uint64_t bits_per_code = static_cast<std::uint64_t>(std::max(min_code_size, 0)) + 1;
  const std::uint64_t codes = std::uint64_t{data_bytes} * 8 / bits_per_code;
  // 1 + 2 + ... + codes, or codes strings of the longest length, whichever is less.
  const std::uint64_t longest = kTableSize + 1;
  const std::uint64_t most = codes <= 2 * longest ? codes * (codes + 1) / 2 : codes * longest;
  return static_cast<std::size_t>(std::min<std::uint64_t>(most, SIZE_MAX));
}

int CountDecodableRows(const LzwImage& image) {
  const auto width = static_cast<std::size_t>(image.width);
  const LzwOutcome outcome =
      MeasureLzw(image.sub_blocks, image.min_code_size, width * static_cast<std::size_t>(image.height));
  return static_cast<int>(outcome.indices / width);
}

int InterlacedDisplayRow(int stored, int height) noexcept {
  const int pass1 = (height + 7) / 8;  // rows 0, 8, 16, ...
  if (stored < pass1) return stored * 8;
  stored -= pass1;
  const int pass2 = (height + 3) / 8;  // rows 4, 12, ...
  if (stored < pass2) return 4 + stored * 8;
  stored -= pass2;
  const int pass3 = (height + 1) / 4;  // rows 2, 6, ...
  if (stored < pass3) return 2 + stored * 4;
  stored -= pass3;
  return 1 + stored * 2;  // rows 1, 3, ...
}

}  // namespace velmora::gif
