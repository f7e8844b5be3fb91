// Colour look-ups 64 pixels at a time with AVX-512 byte permutes, chosen
// once by what the processor reports; elsewhere nothing is made and the
// callers keep to the scalar loops.
#include "platform/pixels/PixelRowsWide.h"

#include <array>

#include "platform/os/Processor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELMORA_WIDE_LOOKUPS 1
#endif

namespace velmora::pixels {
namespace {

#ifdef VELMORA_WIDE_LOOKUPS
// Lets single functions use these instruction sets while the rest of the file keeps the build's
// baseline, so a function marked with it may run only after Supported() has said yes.
#define VELMORA_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

bool Supported() noexcept {
  using processor::Feature;
  // All four are needed together, since the marked functions are compiled for the whole set: the
  // byte permutes are VBMI, the byte masks BW, and the masked 128-bit moves in MakeTables also
  // need VL.
  return processor::Has(Feature::Avx512f) && processor::Has(Feature::Avx512bw) && processor::Has(Feature::Avx512vl) &&
         processor::Has(Feature::Avx512vbmi);
}

// The byte unpacks that make colours of the three planes work within
// 16-byte lanes: output colour 16 v + 4 L + e comes from byte 16 L + 4 v + e.
// So the indices are put in that order first.
constexpr std::array<std::uint8_t, 64> InterleaveOrder() {
  std::array<std::uint8_t, 64> order{};
  for (int lane = 0; lane < 4; ++lane) {
    for (int v = 0; v < 4; ++v) {
      // For example order[4] is 16 (lane 0, v 1, e 0): byte 4 of the reordered indices becomes the
      // first colour of the second output register, which is pixel 16.
      for (int e = 0; e < 4; ++e) order[16 * lane + 4 * v + e] = static_cast<std::uint8_t>(16 * v + 4 * lane + e);
    }
  }
  return order;
}
alignas(64) constexpr std::array<std::uint8_t, 64> kInterleave = InterleaveOrder();

// The zero-masking forms are used throughout with every lane on: the plain
// ones pass GCC 12 an undefined register, which it warns of.
constexpr __mmask64 kAll = ~__mmask64{0};

// A plane of `kReach` registers (64 entries each) looked up at every byte.
template <int kReach>
VELMORA_WIDE inline __m512i Look(const __m512i* plane, __m512i index) noexcept {
  // The permutes use only the low 6 bits of an index for one register and the low 7 for two, so an
  // index past the reach would wrap round instead of failing.
  if constexpr (kReach == 1) {
    return _mm512_maskz_permutexvar_epi8(kAll, index, plane[0]);
  } else if constexpr (kReach == 2) {
    return _mm512_permutex2var_epi8(plane[0], index, plane[1]);
  } else {
    const __m512i low = _mm512_permutex2var_epi8(plane[0], index, plane[1]);
    const __m512i high = _mm512_permutex2var_epi8(plane[2], index, plane[3]);
    // Bit 7 of the index picks the pair. Index 200 has low bits 72, which is entry 8 of the pair's
    // second register; bit 7 takes it from the high pair, so plane[3][8], entry 200.
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
  }
}

template <int kReach, bool kKeeps>
VELMORA_WIDE void LookUpRows(Color* dest, std::size_t dest_stride, const std::uint8_t* index, std::size_t index_stride,
                             std::size_t count, int rows, const WideColorTables& tables) noexcept {
  // The tables stay in registers for every row.
  __m512i planes[3][kReach];
  __m512i flags[kReach];
  for (int r = 0; r < kReach; ++r) {
    // Aligned loads: the planes and flags must lie on 64-byte boundaries.
    for (int p = 0; p < 3; ++p) planes[p][r] = _mm512_load_si512(tables.planes[p] + 64 * r);
    if constexpr (kKeeps) flags[r] = _mm512_load_si512(tables.flags + 64 * r);
  }
  const __m512i order = _mm512_load_si512(kInterleave.data());
  const __m512i keeps_bit = _mm512_set1_epi8(0x40);
  const __m512i zero = _mm512_setzero_si512();
  for (int row = 0; row < rows; ++row, dest += dest_stride, index += index_stride) {
    for (std::size_t i = 0; i < count; i += 64) {
      const std::size_t n = count - i < 64 ? count - i : 64;
      // A full block has its own case because shifting a 64-bit value by 64 is undefined. With 10
      // pixels left the mask is 0x3FF.
      const __mmask64 inside = n == 64 ? kAll : (__mmask64{1} << n) - 1;
      // Past the end nothing is read or written.
      const __m512i raw = _mm512_maskz_loadu_epi8(inside, index + i);
      // Pixels past the end count as untouched from the start, so the one mask keeps them out of
      // both the stores and the reads of dest.
      __mmask64 untouched = ~inside;
      __mmask64 kept = 0;
      if constexpr (kKeeps) {
        const __m512i flag = Look<kReach>(flags, raw);
        // Flags are looked up with the raw indices, not the reordered ones, so that bit i of the
        // masks stands for pixel i.
        untouched |= _mm512_movepi8_mask(flag);
        if (untouched == kAll) continue;  // all left as they are
        kept = _mm512_test_epi8_mask(flag, keeps_bit) & ~untouched;
      }
      const __m512i ordered = _mm512_maskz_permutexvar_epi8(kAll, order, raw);
      const __m512i b0 = Look<kReach>(planes[0], ordered);
      const __m512i b1 = Look<kReach>(planes[1], ordered);
      const __m512i b2 = Look<kReach>(planes[2], ordered);
      const __m512i low = _mm512_unpacklo_epi8(b0, b1);
      const __m512i high = _mm512_unpackhi_epi8(b0, b1);
      const __m512i low_top = _mm512_unpacklo_epi8(b2, zero);
      const __m512i high_top = _mm512_unpackhi_epi8(b2, zero);
      __m512i colors[4] = {_mm512_unpacklo_epi16(low, low_top), _mm512_unpackhi_epi16(low, low_top),
                           _mm512_unpacklo_epi16(high, high_top), _mm512_unpackhi_epi16(high, high_top)};
      for (int q = 0; q < 4; ++q) {
        // With 20 pixels left and none kept, group 0 stores 0xFFFF, group 1 stores 0x000F, and
        // groups 2 and 3 are skipped.
        const auto store = static_cast<__mmask16>(~(untouched >> (16 * q)));
        if (store == 0) continue;
        Color* at = dest + i + 16 * static_cast<std::size_t>(q);
        if constexpr (kKeeps) {
          // Entries that keep the pixel and set bits too: (pixel OR set).
          if (const auto both = static_cast<__mmask16>(kept >> (16 * q))) {
            // The masked load gives 0 for the other lanes, so the OR leaves their looked-up
            // colours unchanged.
            colors[q] = _mm512_or_si512(colors[q], _mm512_maskz_loadu_epi32(both, at));
          }
        }
        // Whole stores where they can be: masked ones cost more.
        if (store == 0xFFFF) {
          _mm512_storeu_si512(at, colors[q]);
        } else {
          _mm512_mask_storeu_epi32(at, store, colors[q]);
        }
      }
    }
  }
}

template <bool kKeeps>
VELMORA_WIDE void LookUpReach(Color* dest, std::size_t dest_stride, const std::uint8_t* index,
                              std::size_t index_stride, std::size_t count, int rows,
                              const WideColorTables& tables) noexcept {
  // Takes the fewest registers that cover every index below the bound: 64 still fits one, 65 needs
  // two, and anything over 128 loads all 256 entries.
  if (tables.bound <= 64) {
    LookUpRows<1, kKeeps>(dest, dest_stride, index, index_stride, count, rows, tables);
  } else if (tables.bound <= 128) {
    LookUpRows<2, kKeeps>(dest, dest_stride, index, index_stride, count, rows, tables);
  } else {
    LookUpRows<4, kKeeps>(dest, dest_stride, index, index_stride, count, rows, tables);
  }
}

// Splits the 32-bit entries into three byte planes and a flag byte. Returns false when an entry
// has no such form; the tables are then partly overwritten and must not be used.
VELMORA_WIDE bool MakeTables(const std::uint32_t* keep, const std::uint32_t* set, int bound,
                             WideColorTables& tables) noexcept {
  const __m512i colour_bits = _mm512_set1_epi32(static_cast<int>(kColorBits));
  __mmask16 refused = 0;
  __mmask16 keeps = 0;
  for (int block = 0; block < bound; block += 16) {
    // For a bound of 40 the last block starts at 32 and has 8 live lanes (0xFF). The other lanes
    // load as 0 without being read, and get zero planes and flags.
    const auto live = static_cast<__mmask16>(bound - block >= 16 ? 0xFFFF : (1u << (bound - block)) - 1);
    const __m512i s = _mm512_maskz_loadu_epi32(live, set + block);
    // Bits beyond the colour's would be lost.
    refused |= _mm512_mask_test_epi32_mask(live, s, _mm512_set1_epi32(static_cast<int>(~kColorBits)));
    __mmask16 whole = 0;
    if (keep) {
      const __m512i k = _mm512_and_si512(_mm512_maskz_loadu_epi32(live, keep + block), colour_bits);
      whole = _mm512_cmpeq_epi32_mask(k, colour_bits);
      const __mmask16 none = _mm512_cmpeq_epi32_mask(k, _mm512_setzero_si512());
      // A flag can only say keep all or keep nothing, so a live entry that keeps some of the
      // colour bits, such as 0x0000FF, refuses the whole table.
      refused |= static_cast<__mmask16>(live & ~(whole | none));
      keeps |= whole;
    }
    const __mmask16 untouched = whole & _mm512_testn_epi32_mask(s, s);
    // The narrowing keeps each lane's low byte: a set value of 0x123456 puts 0x56, 0x34 and 0x12
    // in planes 0, 1 and 2.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tables.planes[0] + block), _mm512_maskz_cvtepi32_epi8(0xFFFF, s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tables.planes[1] + block),
                     _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, s, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tables.planes[2] + block),
                     _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, s, 16)));
    // An entry that keeps all and sets nothing gets 0xC0, one that keeps all and sets bits 0x40,
    // and one that replaces the pixel 0.
    const __m128i flag = _mm_or_si128(_mm_maskz_mov_epi8(untouched, _mm_set1_epi8(static_cast<char>(0x80))),
                                      _mm_maskz_mov_epi8(whole, _mm_set1_epi8(0x40)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tables.flags + block), flag);
  }
  if (refused) return false;
  // Look-ups load whole registers of 64 entries, so the rest is zeroed up to 256. A bound of 40
  // resumes at 48, the end of the last block written above.
  for (int block = (bound + 15) / 16 * 16; block < 256; block += 16) {
    for (auto& plane : tables.planes) _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + block), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tables.flags + block), _mm_setzero_si128());
  }
  tables.bound = bound;
  // When no entry keeps the pixel, LookUpWideRows takes the variant that reads neither the flags
  // nor the old pixels.
  tables.keeps = keeps != 0;
  return true;
}

#undef VELMORA_WIDE
#else
bool Supported() noexcept { return false; }
#endif

// Chosen once; only tests choose again (before any other thread looks).
bool& On() noexcept {
  // The processor is asked on the first call, and the language makes that initialisation
  // thread-safe; later writes through the reference are not synchronised.
  static bool on = Supported();
  return on;
}

}  // namespace

bool MakeWideColorTables(const std::uint32_t* keep, const std::uint32_t* set, int bound,
                         WideColorTables& tables) noexcept {
  // A false result sends the caller to the scalar loops. A bound above 256 would write past the
  // planes. keep may be nullptr, meaning that nothing is kept.
  if (!On() || bound <= 0 || bound > 256) return false;
#ifdef VELMORA_WIDE_LOOKUPS
  return MakeTables(keep, set, bound, tables);
#else
  (void)keep;
  (void)set;
  (void)tables;
  return false;
#endif
}

// Does not look at On(): tables must come from a MakeWideColorTables call that returned true, and
// every index must be below its bound. Strides count elements, colours for dest and bytes for
// index.
void LookUpWideRows(Color* dest, std::size_t dest_stride, const std::uint8_t* index, std::size_t index_stride,
                    std::size_t count, int rows, const WideColorTables& tables) noexcept {
#ifdef VELMORA_WIDE_LOOKUPS
  if (tables.keeps) {
    LookUpReach<true>(dest, dest_stride, index, index_stride, count, rows, tables);
  } else {
    LookUpReach<false>(dest, dest_stride, index, index_stride, count, rows, tables);
  }
#else
  (void)dest;
  (void)dest_stride;
  (void)index;
  (void)index_stride;
  (void)count;
  (void)rows;
  (void)tables;
#endif
}

bool UseWideLookUps(bool on) noexcept {
  // A refused request leaves the current choice as it was; switching off always succeeds.
  if (on && !Supported()) return false;
  On() = on;
  return true;
}

}  // namespace velmora::pixels
