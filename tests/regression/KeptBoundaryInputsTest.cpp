// Replays every input kept from fuzzing the host boundary, through the fuzz
// targets' own checks: registry files (registry-files/: parse and serialise
// give the file back, registering twice changes nothing, unregistering
// restores it) and Invoke calls (invoke-calls/: no memory error, no object
// left alive). What a target found and the inputs written by hand are one
// test each, named after the file; each target's minimised corpus
// (FOLDER/corpus/) is one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/InvokeRun.h"
#include "fuzz/RegistryRoundTrip.h"
#include "platform/EventLoop.h"

namespace velmora::fuzzing {
namespace {

const std::string kKept = VELMORA_KEPT_BOUNDARY_INPUTS;

std::vector<std::string> KeptInputs() {
  std::vector<std::string> names;
  for (const char* folder : {"registry-files", "invoke-calls"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kKept + "/" + folder, error)) {
      if (entry.is_regular_file()) names.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class KeptBoundaryInput : public ::testing::TestWithParam<std::string> {};

TEST_P(KeptBoundaryInput, KeepsTheRulesOfItsTarget) {
  const std::string bytes = ReadFile(kKept + "/" + GetParam());
  const std::span data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (GetParam().starts_with("registry-files/")) {
    EXPECT_EQ(CheckRegistryRoundTrip(data), "");
  } else {
    EventLoop::ForThisThread().UseManualClock();
    EXPECT_EQ(RunInvoke(data), "");
  }
}

std::string TestNameOf(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Boundary, KeptBoundaryInput, ::testing::ValuesIn(KeptInputs()), TestNameOf);

std::vector<std::string> CorpusOf(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kKept + "/" + folder + "/corpus", error)) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(KeptBoundaryCorpus, EveryRegistryFileRoundTrips) {
  const std::vector<std::string> corpus = CorpusOf("registry-files");
  EXPECT_FALSE(corpus.empty());
  for (const std::string& path : corpus) {
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(CheckRegistryRoundTrip(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
              "")
        << path;
  }
}

TEST(KeptBoundaryCorpus, EveryInvokeRunLeavesNothingAlive) {
  EventLoop::ForThisThread().UseManualClock();
  const std::vector<std::string> corpus = CorpusOf("invoke-calls");
  EXPECT_FALSE(corpus.empty());
  for (const std::string& path : corpus) {
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(RunInvoke(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), "") << path;
  }
}

}  // namespace
}  // namespace velmora::fuzzing
