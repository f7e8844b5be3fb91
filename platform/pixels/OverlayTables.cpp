// The table loops of a combine, built twice: for the x86-64 baseline (four
// entries a vector) and with AVX2 (eight), the one to use chosen once by
// what the processor reports. Each body is the loop of OverlayTables.h,
// compiled for its build.
#include "platform/pixels/OverlayTables.h"

#include "platform/os/Processor.h"

namespace velmora::table_loops {
namespace {

// One build of the seven loops, as functions with `ATTRIBUTES` and a
// `Loops` named k<NAME> of them: the two builds differ in nothing else.
#define VELMORA_TABLE_LOOP_BUILD(NAME, ATTRIBUTES)                                                                   \
  ATTRIBUTES void Copy##NAME(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept { \
    TableMap(out, in, bound, [](std::uint32_t entry) { return entry; });                                             \
  }                                                                                                                  \
  ATTRIBUTES void ToMono##NAME(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound,         \
                               std::uint32_t key) noexcept {                                                         \
    TableMap(out, in, bound, [key](std::uint32_t color) { return color == key ? 1u : 0u; });                         \
  }                                                                                                                  \
  ATTRIBUTES void ToColor##NAME(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound,        \
                                std::uint32_t one, std::uint32_t zero) noexcept {                                    \
    TableMap(out, in, bound, [one, zero](std::uint32_t bit) { return bit ? one : zero; });                           \
  }                                                                                                                  \
  ATTRIBUTES void And##NAME(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept {  \
    TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d & s; });                                \
  }                                                                                                                  \
  ATTRIBUTES void Or##NAME(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept {   \
    TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d | s; });                                \
  }                                                                                                                  \
  ATTRIBUTES void Erase##NAME(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept { \
    TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return s & ~d; });                               \
  }                                                                                                                  \
  ATTRIBUTES void Fill##NAME(std::uint32_t* __restrict out, std::uint32_t value, int bound) noexcept {               \
    TableFill(out, value, bound);                                                                                    \
  }                                                                                                                  \
  constexpr Loops k##NAME{Copy##NAME, ToMono##NAME, ToColor##NAME, And##NAME, Or##NAME, Erase##NAME, Fill##NAME};

// The empty second argument leaves these functions at the target the whole file is compiled for,
// so they need no processor check before a call. The table's initialisers go by position and must
// follow the member order of Loops: Copy, And, Or and Erase share one signature, so swapping two
// of them would still compile. As a check on Erase, d = 6 and s = 3 give 3 & ~6 = 1. Because of
// __restrict, out and in must not overlap.
VELMORA_TABLE_LOOP_BUILD(Baseline, )
#if defined(__x86_64__) && defined(__GNUC__)
#define VELMORA_TABLE_LOOPS_AVX2 1
VELMORA_TABLE_LOOP_BUILD(Avx2, [[gnu::target("avx2")]])
#endif
#undef VELMORA_TABLE_LOOP_BUILD

}  // namespace

// Null means the build cannot run here, so a caller must test the result unless it asked for
// Baseline. The tables are constants at namespace scope, so a returned pointer stays good for the
// whole run and nobody frees it.
const Loops* LoopsOf(Build build) noexcept {
  if (build == Build::Baseline) return &kBaseline;
#ifdef VELMORA_TABLE_LOOPS_AVX2
  // The processor is asked before the table is handed out, because an AVX2 instruction on a
  // processor without it stops the program. The #ifdef matches the one around the build above, as
  // kAvx2 does not exist elsewhere.
  if (processor::Has(processor::Feature::Avx2)) return &kAvx2;
#endif
  // Falling back to the baseline here would hide from the caller that it did not get the build it
  // asked for; the fallback belongs to Best.
  return nullptr;
}

const Loops& Best() noexcept {
  const Loops* wide = LoopsOf(Build::Avx2);
  // With AVX2 this is kAvx2; on another processor or compiler target wide is null and kBaseline is
  // used, so the reference is always valid.
  return wide ? *wide : kBaseline;
}

}  // namespace velmora::table_loops
