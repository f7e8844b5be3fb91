// Replays every input that fuzzing found a fault with and that was kept in
// inputs/ (named after what it does), through the same path as the fuzz
// target: load, one full cycle of frame steps on the manual clock, the
// playback commands and a reload. Each must keep every rule of the control,
// give the same result every time, stay within the memory and time a load
// may cost, and leave no frame or TMP file, raster object or open descriptor
// behind.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "frames/Module1.h"
#include "fuzz/LoadCycle.h"
#include "tests/accounting/AccountingSupport.h"
#include "tests/accounting/CostBounds.h"
#include "tests/accounting/HeapMeter.h"

namespace velmora::test {
namespace {

std::vector<std::string> KeptInputs() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_REGRESSION_INPUTS, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string TestNameOf(const std::string& file) {
  std::string name;
  for (char c : file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class KeptInput : public AccountingTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeptInput, PlaysByTheRulesTheSameEveryTimeWithinItsCostAndLeavesNothing) {
  const std::string path = std::string(VELMORA_REGRESSION_INPUTS) + "/" + GetParam();
  const HeapMeter meter;
  const double started = ProcessCpuSeconds();
  const fuzzing::CycleOutcome first = fuzzing::LoadAndCycle(path);
  const double cpu_seconds = ProcessCpuSeconds() - started;
  const std::size_t peak_bytes = meter.peak_growth_bytes();
  EXPECT_EQ(first.fault, "") << "frames " << first.frames << ", screen " << first.logical_width << "x"
                             << first.logical_height << ", load error " << first.load_error;
  EXPECT_GE(first.frames, 0);
  EXPECT_LE(first.frames, Module1::kMaxFrames);
  EXPECT_LE(peak_bytes, MaxPeakBytes(first.logical_width, first.logical_height, std::filesystem::file_size(path)));
  EXPECT_LE(cpu_seconds, kMaxLoadCpuSeconds);
  ExpectNothingLeft("the first run");

  const fuzzing::CycleOutcome second = fuzzing::LoadAndCycle(path);
  EXPECT_EQ(second.fault, "");
  EXPECT_EQ(second.frames, first.frames);
  EXPECT_EQ(second.load_error, first.load_error);
  EXPECT_EQ(second.ticks, first.ticks);
  EXPECT_EQ(second.command_errors, first.command_errors);
  EXPECT_EQ(second.reload_frames, first.reload_frames);
  ExpectNothingLeft("the second run");
}

INSTANTIATE_TEST_SUITE_P(Inputs, KeptInput, ::testing::ValuesIn(KeptInputs()),
                         [](const auto& info) { return TestNameOf(info.param); });
// Until fuzzing first finds something there is nothing to replay.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KeptInput);

}  // namespace
}  // namespace velmora::test
