// Bit-table look-ups: a portable loop, and on x86-64 SSSE3 and AVX2 loops
// chosen once by what the processor reports.
#include "platform/pixels/BitLookUp.h"

#include <initializer_list>

#include "platform/os/Processor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELMORA_BIT_SHUFFLES 1
#endif

namespace velmora::pixels {
namespace {

// Bits are numbered from the lowest of each byte: index 77 looks at byte 77 >> 3 = 9 and there at
// bit 77 & 7 = 5. An 8-bit index reaches bytes 0 to 31, so no range check is needed.
inline bool Bit(const BitTable& table, std::uint8_t index) noexcept {
  return (table.bytes[index >> 3] >> (index & 7)) & 1;
}

// Overwrites each dest byte with `one` or 0, whatever it held. The vector versions call this for
// the bytes left after their last full block, so its results must match theirs exactly.
void LookUpPortable(std::uint8_t* dest, const std::uint8_t* index, const BitTable& set, std::uint8_t one,
                    std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) dest[i] = Bit(set, index[i]) ? one : 0;
}

// Unlike the plain look-up, this reads dest first: a byte survives where `keep` has its bit and
// becomes 0 elsewhere, then `one` is ORed in where `set` has its bit. With both bits set the
// result is dest | one, not `one` alone.
void KeepSetPortable(std::uint8_t* dest, const std::uint8_t* index, const BitTable& keep, const BitTable& set,
                     std::uint8_t one, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    dest[i] = static_cast<std::uint8_t>((Bit(keep, index[i]) ? dest[i] : 0) | (Bit(set, index[i]) ? one : 0));
  }
}

#ifdef VELMORA_BIT_SHUFFLES
// For each index byte, 0xFF where its bit is set in the table held as two
// 16-byte halves. The byte is table[index >> 3], chosen by a shuffle of each
// half and a select on bit 4 of (index >> 3); the bit within it is picked by
// a shuffle of the powers of two.
__attribute__((target("ssse3"))) inline __m128i BitMask(__m128i index, __m128i low, __m128i high,
                                                       __m128i powers) noexcept {
  // There is no 8-bit shift, so 16-bit lanes are shifted and bits of the neighbouring byte slide
  // into the top three. The mask removes them: bytes 0x4D, 0x01 form 0x014D, shifted 0x0029, and
  // 0x29 & 0x1F gives 9, which is 0x4D >> 3. It also clears bit 7, which would make the shuffle
  // return 0.
  const __m128i select = _mm_and_si128(_mm_srli_epi16(index, 3), _mm_set1_epi8(0x1F));
  const __m128i upper = _mm_cmpeq_epi8(_mm_and_si128(select, _mm_set1_epi8(0x10)), _mm_set1_epi8(0x10));
  // The shuffle uses only the low four bits of `select`, so both halves are read at the same place
  // and `upper` picks one. For select 0x12 both give their entry 2, and the high half's, table
  // byte 18, is taken.
  const __m128i byte =
      _mm_or_si128(_mm_andnot_si128(upper, _mm_shuffle_epi8(low, select)), _mm_and_si128(upper, _mm_shuffle_epi8(high, select)));
  const __m128i bit = _mm_shuffle_epi8(powers, _mm_and_si128(index, _mm_set1_epi8(7)));
  // Comparing with `bit` rather than testing for non-zero widens the single bit to a full 0xFF,
  // and works for bit 7 too, where a signed greater-than-zero test would fail.
  return _mm_cmpeq_epi8(_mm_and_si128(byte, bit), bit);
}

// The same steps on 32 indices. The 256-bit shuffle looks up within each 16-byte lane separately,
// so `low`, `high` and `powers` must hold the same 16 bytes in both lanes.
__attribute__((target("avx2"))) inline __m256i BitMask(__m256i index, __m256i low, __m256i high,
                                                      __m256i powers) noexcept {
  const __m256i select = _mm256_and_si256(_mm256_srli_epi16(index, 3), _mm256_set1_epi8(0x1F));
  const __m256i upper = _mm256_cmpeq_epi8(_mm256_and_si256(select, _mm256_set1_epi8(0x10)), _mm256_set1_epi8(0x10));
  const __m256i byte = _mm256_or_si256(_mm256_andnot_si256(upper, _mm256_shuffle_epi8(low, select)),
                                       _mm256_and_si256(upper, _mm256_shuffle_epi8(high, select)));
  const __m256i bit = _mm256_shuffle_epi8(powers, _mm256_and_si256(index, _mm256_set1_epi8(7)));
  return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
}

// A 16-byte half of a bit table in both lanes.
__attribute__((target("avx2"))) inline __m256i BothLanes(const std::uint8_t* bytes) noexcept {
  // The aligned load requires `bytes` to lie on a 16-byte boundary, which holds for the second
  // half of a table whenever it holds for the first.
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

__attribute__((target("ssse3"))) void LookUpSsse3(std::uint8_t* dest, const std::uint8_t* index,
                                                  const BitTable& set, std::uint8_t one,
                                                  std::size_t count) noexcept {
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(set.bytes));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(set.bytes + 16));
  // -128 is the signed form of 0x80, the power for bit 7. The index into this is at most 7, so the
  // second eight entries only fill the register.
  const __m128i powers = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i ones = _mm_set1_epi8(static_cast<char>(one));
  std::size_t i = 0;
  // Only full blocks are handled here; a count of 40 takes two rounds and leaves 8 bytes to the
  // portable loop. Rows may start at any address, hence the unaligned loads and stores.
  for (; i + 16 <= count; i += 16) {
    const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i));
    const __m128i mask = BitMask(indices, low, high, powers);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_and_si128(mask, ones));
  }
  LookUpPortable(dest + i, index + i, set, one, count - i);
}

__attribute__((target("ssse3"))) void KeepSetSsse3(std::uint8_t* dest, const std::uint8_t* index,
                                                   const BitTable& keep, const BitTable& set, std::uint8_t one,
                                                   std::size_t count) noexcept {
  const __m128i keep_low = _mm_load_si128(reinterpret_cast<const __m128i*>(keep.bytes));
  const __m128i keep_high = _mm_load_si128(reinterpret_cast<const __m128i*>(keep.bytes + 16));
  const __m128i set_low = _mm_load_si128(reinterpret_cast<const __m128i*>(set.bytes));
  const __m128i set_high = _mm_load_si128(reinterpret_cast<const __m128i*>(set.bytes + 16));
  const __m128i powers = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i ones = _mm_set1_epi8(static_cast<char>(one));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i));
    const __m128i kept = BitMask(indices, keep_low, keep_high, powers);
    const __m128i sets = BitMask(indices, set_low, set_high, powers);
    // The old dest bytes must be loaded before the store below replaces them.
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                     _mm_or_si128(_mm_and_si128(under, kept), _mm_and_si128(sets, ones)));
  }
  KeepSetPortable(dest + i, index + i, keep, set, one, count - i);
}

__attribute__((target("avx2"))) void LookUpAvx2(std::uint8_t* dest, const std::uint8_t* index, const BitTable& set,
                                                std::uint8_t one, std::size_t count) noexcept {
  const __m256i low = BothLanes(set.bytes);
  const __m256i high = BothLanes(set.bytes + 16);
  const __m256i powers = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                                          16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(one));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i indices = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
    const __m256i mask = BitMask(indices, low, high, powers);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm256_and_si256(mask, ones));
  }
  // Fewer than 32 bytes remain; a count of 70 leaves 6, and a row shorter than 32 is done here
  // entirely.
  LookUpPortable(dest + i, index + i, set, one, count - i);
}

__attribute__((target("avx2"))) void KeepSetAvx2(std::uint8_t* dest, const std::uint8_t* index,
                                                 const BitTable& keep, const BitTable& set, std::uint8_t one,
                                                 std::size_t count) noexcept {
  const __m256i keep_low = BothLanes(keep.bytes);
  const __m256i keep_high = BothLanes(keep.bytes + 16);
  const __m256i set_low = BothLanes(set.bytes);
  const __m256i set_high = BothLanes(set.bytes + 16);
  const __m256i powers = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                                          16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(one));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i indices = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
    const __m256i kept = BitMask(indices, keep_low, keep_high, powers);
    const __m256i sets = BitMask(indices, set_low, set_high, powers);
    const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i),
                        _mm256_or_si256(_mm256_and_si256(under, kept), _mm256_and_si256(sets, ones)));
  }
  KeepSetPortable(dest + i, index + i, keep, set, one, count - i);
}
#endif

using LookUpFn = void (*)(std::uint8_t*, const std::uint8_t*, const BitTable&, std::uint8_t, std::size_t) noexcept;
using KeepSetFn = void (*)(std::uint8_t*, const std::uint8_t*, const BitTable&, const BitTable&, std::uint8_t,
                           std::size_t) noexcept;

// The two loops are held together so that one choice switches both.
struct Kernels {
  LookUpFn look_up = LookUpPortable;
  KeepSetFn keep_set = KeepSetPortable;
};

// Whether the loops of this level are compiled in and the processor can run them. The portable
// level is accepted in every build.
bool Supports([[maybe_unused]] BitKernels kernels) noexcept {
#ifdef VELMORA_BIT_SHUFFLES
  if (kernels == BitKernels::Avx2) return processor::Has(processor::Feature::Avx2);
  if (kernels == BitKernels::Ssse3) return processor::Has(processor::Feature::Ssse3);
  return true;
#else
  return kernels == BitKernels::Portable;
#endif
}

// Does not check the processor: callers ask Supports first, since running a loop with instructions
// the processor lacks would end the process.
Kernels KernelsOf(BitKernels kernels) noexcept {
#ifdef VELMORA_BIT_SHUFFLES
  if (kernels == BitKernels::Avx2) return {LookUpAvx2, KeepSetAvx2};
  if (kernels == BitKernels::Ssse3) return {LookUpSsse3, KeepSetSsse3};
#endif
  return {LookUpPortable, KeepSetPortable};
}

Kernels Best() noexcept {
  // Widest first, as the first supported level wins.
  for (BitKernels kernels : {BitKernels::Avx2, BitKernels::Ssse3}) {
    if (Supports(kernels)) return KernelsOf(kernels);
  }
  return KernelsOf(BitKernels::Portable);
}

// Chosen once; only tests choose again (before any other thread looks).
Kernels& Chosen() noexcept {
  // Initialised on the first call, which the language makes safe even when several threads arrive
  // together. The reference returned lets UseBitKernels replace the pair, and that later write has
  // no such protection.
  static Kernels kernels = Best();
  return kernels;
}

}  // namespace

// Packs a table of 32-bit entries into one bit each, set for a non-zero entry. Returns false if an
// entry read is neither 0 nor `full`, as one bit cannot stand for it; `bits` is filled even then.
// `bound` must not exceed 256, and the table must be readable up to `bound` rounded up to a
// multiple of 8: a bound of 10 reads entries 0 to 15.
bool MakeBitTable(const std::uint32_t* table, int bound, std::uint32_t full, BitTable& bits) noexcept {
  std::uint32_t stray = 0;
  int block = 0;
  for (; block < bound; block += 8) {
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t entry = table[block + k];
      stray |= entry & ~full;
      // Catches values the mask above lets through because they use only bits of `full`: with full
      // 0xFF00, an entry 0x0F00 leaves no bit outside it, yet is not `full`.
      stray |= (entry != 0 && entry != full) ? 1u : 0u;
      // Entry k of the block goes to bit k, the order Bit and the shuffles expect; entries 0 and 3
      // alone give 1 + 8 = 9.
      byte = static_cast<std::uint8_t>(byte | ((entry != 0 ? 1u : 0u) << k));
    }
    bits.bytes[block / 8] = byte;
  }
  // Continues where the first loop stopped, so indices past the blocks read count as clear. After
  // a bound of 10, block is 16 and bytes 2 to 31 are zeroed.
  for (; block < 256; block += 8) bits.bytes[block / 8] = 0;
  return stray == 0;
}

void LookUpBitsRow(std::uint8_t* dest, const std::uint8_t* index, const BitTable& set, std::uint8_t one,
                   std::size_t count) noexcept {
  Chosen().look_up(dest, index, set, one, count);
}

void KeepSetBitsRow(std::uint8_t* dest, const std::uint8_t* index, const BitTable& keep, const BitTable& set,
                    std::uint8_t one, std::size_t count) noexcept {
  Chosen().keep_set(dest, index, keep, set, one, count);
}

// A level that cannot run here is refused and the current choice stays. Otherwise both row
// functions use the new pair from their next call.
bool UseBitKernels(BitKernels kernels) noexcept {
  if (!Supports(kernels)) return false;
  Chosen() = KernelsOf(kernels);
  return true;
}

}  // namespace velmora::pixels
