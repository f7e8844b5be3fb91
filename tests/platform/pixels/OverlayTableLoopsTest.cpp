// The table loops of combines, every build the processor has against the
// entry-by-entry definition, at bounds around the vector widths; entries at
// and past the bound stay as they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "platform/pixels/OverlayTables.h"

namespace velmora {
namespace {

using Table = std::array<std::uint32_t, 256>;
using table_loops::Build;
using table_loops::Loops;

// Colours, with a few entries equal to the key and 0 / 1 bits mixed in, so
// every comparison and select meets both answers.
Table RandomTable(std::mt19937& random, std::uint32_t key) {
  Table table;
  for (std::uint32_t& entry : table) {
    // Half the draws give a 24-bit colour, a quarter the key and a quarter 0 or 1, so equality
    // with the key and the test for zero both come out true and false in each table.
    switch (random() % 4) {
      case 0: entry = key; break;
      case 1: entry = random() % 2; break;
      default: entry = random() & 0xFFFFFF; break;
    }
  }
  return table;
}

// Pairs one loop with its definition for a single entry, so the same test body can check loops
// that take different arguments.
struct Case {
  const char* name;
  // Runs the build's loop on `out` (and `in`); the reference gives one entry.
  std::function<void(const Loops&, std::uint32_t*, const std::uint32_t*, int)> run;
  // Gets the old value of the output entry as well, because "and", "or" and "erase" combine with
  // it; the others ignore it.
  std::function<std::uint32_t(std::uint32_t out, std::uint32_t in)> entry;
};

// The two colours for "to colour" differ from each other and from zero, so a swapped select or a
// bare mask would show.
constexpr std::uint32_t kKey = 0x123456, kOne = 0xFFFFFF, kZero = 0x0000FF, kValue = 0xABCDEF;

// "erase" is the one combination that is not symmetric: out 1100 and in 1010 give 0010, so swapped
// operands would give 0100 and fail.
const Case kCases[] = {
    {"copy", [](const Loops& l, std::uint32_t* o, const std::uint32_t* i, int b) { l.copy(o, i, b); },
     [](std::uint32_t, std::uint32_t in) { return in; }},
    {"to mono", [](const Loops& l, std::uint32_t* o, const std::uint32_t* i, int b) { l.to_mono(o, i, b, kKey); },
     [](std::uint32_t, std::uint32_t in) { return in == kKey ? 1u : 0u; }},
    {"to colour",
     [](const Loops& l, std::uint32_t* o, const std::uint32_t* i, int b) { l.to_color(o, i, b, kOne, kZero); },
     [](std::uint32_t, std::uint32_t in) { return in ? kOne : kZero; }},
    {"and", [](const Loops& l, std::uint32_t* o, const std::uint32_t* i, int b) { l.and_with(o, i, b); },
     [](std::uint32_t out, std::uint32_t in) { return out & in; }},
    {"or", [](const Loops& l, std::uint32_t* o, const std::uint32_t* i, int b) { l.or_with(o, i, b); },
     [](std::uint32_t out, std::uint32_t in) { return out | in; }},
    {"erase", [](const Loops& l, std::uint32_t* o, const std::uint32_t* i, int b) { l.erase_with(o, i, b); },
     [](std::uint32_t out, std::uint32_t in) { return in & ~out; }},
    {"fill", [](const Loops& l, std::uint32_t* o, const std::uint32_t*, int b) { l.fill(o, kValue, b); },
     [](std::uint32_t, std::uint32_t) { return kValue; }},
};

TEST(OverlayTableLoops, EveryBuildMatchesTheEntriesBelowTheBoundAndLeavesTheRest) {
  // The fixed seed gives the same tables on each run, so a failure can be repeated.
  std::mt19937 random(11);
  // Asserted before the loop because the loop skips a null build; without this a missing baseline
  // would pass unnoticed.
  ASSERT_NE(table_loops::LoopsOf(Build::Baseline), nullptr) << "every processor has the baseline loops";
  for (const Build build : {Build::Baseline, Build::Avx2}) {
    const Loops* loops = table_loops::LoopsOf(build);
    if (!loops) continue;
    for (const Case& c : kCases) {
      // Each bound is a multiple of 8, and 8, 24, 40 and 248 are not multiples of 16. At 256 no
      // entry is left over to stay unchanged.
      for (const int bound : {8, 16, 24, 32, 40, 64, 248, 256}) {
        SCOPED_TRACE(std::string(c.name) + ", build " + std::to_string(static_cast<int>(build)) + ", bound " +
                     std::to_string(bound));
        const Table in = RandomTable(random, kKey);
        // Kept apart from `out`, which the loop overwrites, since the expected value needs the old
        // entry on both sides of the bound.
        const Table before = RandomTable(random, kKey);
        Table out = before;
        c.run(*loops, out.data(), in.data(), bound);
        for (int i = 0; i < 256; ++i) {
          const auto k = static_cast<std::size_t>(i);
          // With bound 24, entries 0 to 23 must match the definition and 24 to 255 must still hold
          // their old values.
          const std::uint32_t want = i < bound ? c.entry(before[k], in[k]) : before[k];
          ASSERT_EQ(out[k], want) << "entry " << i;
        }
      }
    }
  }
}

TEST(OverlayTableLoops, TheChosenBuildIsTheWidestTheProcessorHas) {
  // Null when the processor lacks this build, and then the baseline is the one expected. The
  // builds are told apart by the address of their copy loop alone.
  const Loops* wide = table_loops::LoopsOf(Build::Avx2);
  const Loops& chosen = table_loops::Chosen();
  EXPECT_EQ(chosen.copy, (wide ? wide : table_loops::LoopsOf(Build::Baseline))->copy);
}

}  // namespace
}  // namespace velmora
