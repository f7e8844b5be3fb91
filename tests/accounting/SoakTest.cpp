// Soak: one control, as a long-running host keeps it, runs 100,000 frame
// steps on the manual clock across repeated loads of the same files. The heap
// held between passes over the files must stay where the first pass left it,
// and no load or step may leave a frame file, raster object or descriptor.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/Kestrix.h"
#include "platform/EventLoop.h"
#include "platform/gdi/Gdi.h"
#include "tests/accounting/AccountingSupport.h"
#include "tests/accounting/HeapMeter.h"

namespace velmora::test {
namespace {

constexpr std::int64_t kSoakSteps = 100'000;
// Growth of the live heap between the end of the first pass and the end of
// any later one: room for the palette cache's own bookkeeping, no more.
constexpr std::size_t kStableHeapSlackBytes = 256 * 1024;
// Corpus animations up to this logical screen take part (about fifty files),
// which keeps the soak's CPU time small under the sanitizers.
constexpr std::int64_t kSoakMaxScreenPixels = 64 * 64;

struct SoakResult {
  std::int64_t steps = 0;
  std::int64_t loads = 0;
  std::int64_t passes = 0;
  std::size_t heap_after_first_pass = 0;
  std::size_t most_heap_after_a_later_pass = 0;
};

class Soak : public AccountingTest {
 protected:
  // Loads the files one after another into one control, plays each through a
  // whole cycle, and starts over until kSoakSteps steps have run.
  SoakResult Run(const std::vector<std::string>& files) {
    SoakResult result;
    EventLoop& loop = EventLoop::ForThisThread();
    Kestrix control;
    while (result.steps < kSoakSteps) {
      for (const std::string& file : files) {
        control.LoadFile(file, false);
        ++result.loads;
        const std::int32_t frames = control.FrameCount();
        for (std::int32_t step = 0; step <= frames && result.steps < kSoakSteps; ++step) {
          if (control.TimerStatus()) {
            if (!loop.AdvanceToNextTick()) ADD_FAILURE() << file << ": no tick while the timer runs";
          } else {
            control.NextFrame();
          }
          ++result.steps;
        }
        if (gdi::LiveObjectCount() != 0) ADD_FAILURE() << file << ": raster objects alive after its cycle";
        if (::testing::Test::HasFailure()) return result;
      }
      ++result.passes;
      ExpectNothingLeft("pass " + std::to_string(result.passes));
      const std::size_t live = HeapMeter::live_bytes();
      if (result.passes == 1) {
        result.heap_after_first_pass = live;
      } else {
        result.most_heap_after_a_later_pass = std::max(result.most_heap_after_a_later_pass, live);
      }
    }
    control.StopAnimate(false, false);
    return result;
  }

  void ExpectStable(const SoakResult& result) {
    EXPECT_GE(result.steps, kSoakSteps);
    ASSERT_GE(result.passes, 2) << "too few passes to compare";
    EXPECT_LE(result.most_heap_after_a_later_pass, result.heap_after_first_pass + kStableHeapSlackBytes)
        << result.passes << " passes, " << result.loads << " loads";
    RecordProperty("passes", std::to_string(result.passes));
    RecordProperty("loads", std::to_string(result.loads));
    RecordProperty("heap_after_first_pass", std::to_string(result.heap_after_first_pass));
    RecordProperty("most_heap_after_a_later_pass", std::to_string(result.most_heap_after_a_later_pass));
  }
};

// Distinct animations of the shared corpus with a small logical screen, from
// its index (columns: path, ..., logical_wxh, frames, ..., duplicate_of).
std::vector<std::string> CorpusAnimations(const std::filesystem::path& corpus) {
  std::vector<std::string> files;
  std::ifstream index(corpus / "INDEX.tsv");
  std::string line;
  std::getline(index, line);  // the header
  while (std::getline(index, line)) {
    std::vector<std::string> columns;
    std::stringstream row(line);
    for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
    if (columns.size() < 26 || columns[25] != "-") continue;
    const std::int64_t frames = std::stoll(columns[5]);
    const auto x = columns[4].find('x');
    if (frames < 2 || x == std::string::npos) continue;
    const std::int64_t pixels = std::stoll(columns[4].substr(0, x)) * std::stoll(columns[4].substr(x + 1));
    if (pixels <= kSoakMaxScreenPixels) files.push_back((corpus / columns[0]).string());
  }
  return files;
}

TEST_F(Soak, CorpusAnimationsKeepTheHeapStableOverAHundredThousandSteps) {
  const std::filesystem::path corpus = std::filesystem::path(VELMORA_SHARED_DIR) / "corpus";
  if (!std::filesystem::exists(corpus / "INDEX.tsv")) {
    GTEST_SKIP() << "no shared corpus at " << corpus << "; the soak on the built-in animation runs instead";
  }
  const std::vector<std::string> files = CorpusAnimations(corpus);
  ASSERT_FALSE(files.empty()) << "no small animation listed in " << corpus / "INDEX.tsv";
  ExpectStable(Run(files));
}

TEST_F(Soak, BuiltInAnimationKeepsTheHeapStableOverAHundredThousandSteps) {
  GifBuilder gif(16, 16);
  gif.GlobalPalette(FourColors()).Netscape(0);
  for (int i = 0; i < 8; ++i) {
    gif.Gce({.delay_cs = 1 + i, .disposal = i % 4, .transparent = i % 2 ? 0 : -1})
        .Image({.left = i, .top = 15 - 2 * i, .width = 8, .height = 2 + i, .indices = Ramp(8, 2 + i, 4),
                .local_palette = i == 5 ? DistinctPalette(4) : std::vector<Rgb>{}, .interlaced = i == 3});
  }
  const std::string still = Write("still.gif", GifBuilder(4, 4).GlobalPalette(FourColors())
                                                   .Image({.width = 4, .height = 4, .indices = Fill(16, 2)})
                                                   .Trailer()
                                                   .Bytes());
  const std::string animation = Write("animation.gif", gif.Trailer().Bytes());
  ExpectStable(Run({animation, still}));
}

}  // namespace
}  // namespace velmora::test
