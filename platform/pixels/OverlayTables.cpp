// The table loops of a combine, built twice: for the x86-64 baseline (four
// entries a vector) and with AVX2 (eight), the one to use chosen once by
// what the processor reports. Each body is the loop of OverlayTables.h,
// compiled for its build.
#include "platform/pixels/OverlayTables.h"

#include "platform/os/Processor.h"

namespace velmora::table_loops {
namespace {

constexpr auto kSame = [](std::uint32_t entry) { return entry; };

void CopyBaseline(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept {
  TableMap(out, in, bound, kSame);
}
void ToMonoBaseline(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound,
                    std::uint32_t key) noexcept {
  TableMap(out, in, bound, [key](std::uint32_t color) { return color == key ? 1u : 0u; });
}
void ToColorBaseline(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound, std::uint32_t one,
                     std::uint32_t zero) noexcept {
  TableMap(out, in, bound, [one, zero](std::uint32_t bit) { return bit ? one : zero; });
}
void AndBaseline(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept {
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d & s; });
}
void OrBaseline(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept {
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d | s; });
}
void EraseBaseline(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) noexcept {
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return s & ~d; });
}
void FillBaseline(std::uint32_t* __restrict out, std::uint32_t value, int bound) noexcept {
  TableFill(out, value, bound);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMORA_TABLE_LOOPS_AVX2 1
[[gnu::target("avx2")]] void CopyAvx2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in,
                                      int bound) noexcept {
  TableMap(out, in, bound, kSame);
}
[[gnu::target("avx2")]] void ToMonoAvx2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound,
                                        std::uint32_t key) noexcept {
  TableMap(out, in, bound, [key](std::uint32_t color) { return color == key ? 1u : 0u; });
}
[[gnu::target("avx2")]] void ToColorAvx2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound,
                                         std::uint32_t one, std::uint32_t zero) noexcept {
  TableMap(out, in, bound, [one, zero](std::uint32_t bit) { return bit ? one : zero; });
}
[[gnu::target("avx2")]] void AndAvx2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in,
                                     int bound) noexcept {
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d & s; });
}
[[gnu::target("avx2")]] void OrAvx2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in,
                                    int bound) noexcept {
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d | s; });
}
[[gnu::target("avx2")]] void EraseAvx2(std::uint32_t* __restrict out, const std::uint32_t* __restrict in,
                                       int bound) noexcept {
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return s & ~d; });
}
[[gnu::target("avx2")]] void FillAvx2(std::uint32_t* __restrict out, std::uint32_t value, int bound) noexcept {
  TableFill(out, value, bound);
}
#endif

constexpr Loops kBaseline{CopyBaseline, ToMonoBaseline, ToColorBaseline, AndBaseline,
                          OrBaseline,   EraseBaseline,  FillBaseline};
#ifdef VELMORA_TABLE_LOOPS_AVX2
constexpr Loops kAvx2{CopyAvx2, ToMonoAvx2, ToColorAvx2, AndAvx2, OrAvx2, EraseAvx2, FillAvx2};
#endif

}  // namespace

const Loops* LoopsOf(Build build) noexcept {
  if (build == Build::Baseline) return &kBaseline;
#ifdef VELMORA_TABLE_LOOPS_AVX2
  if (processor::Has(processor::Feature::Avx2)) return &kAvx2;
#endif
  return nullptr;
}

const Loops& Best() noexcept {
  const Loops* wide = LoopsOf(Build::Avx2);
  return wide ? *wide : kBaseline;
}

}  // namespace velmora::table_loops
