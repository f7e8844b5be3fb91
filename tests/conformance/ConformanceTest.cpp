// The conformance suite: every GIF the project can reach, played for one
// cycle on the manual clock. Each shown frame must equal the reference
// rendering of that frame over white (ImageMagick, or the second decoder where
// ImageMagick gives up), unless the file is listed as a deliberate difference;
// the frame switches must land exactly on the file's delays; and the wrap must
// show frame 1 as the first cycle did. The table of all files is printed at
// the end and written to conformance.tsv in the build folder.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>

#include "platform/gdi/Gdi.h"
#include "tests/conformance/ConformanceFiles.h"
#include "tests/conformance/ConformanceReport.h"
#include "tests/conformance/Conventions.h"
#include "tests/conformance/FileConformance.h"
#include "tests/conformance/KnownDifferences.h"
#include "tests/support/ReferenceFrames.h"

namespace velmora::test {
namespace {

// Prints the table once every file has run.
class ReportEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { std::cout << "Conformance files: " << TheConformanceSet().description << "\n"; }
  void TearDown() override {
    if (ConformanceReport::Instance().empty()) return;
    ConformanceReport::Instance().PrintTable(std::cout);
    if (ConformanceReport::Instance().WriteTsv(VELMORA_CONFORMANCE_TSV)) {
      std::cout << "Table written to " << VELMORA_CONFORMANCE_TSV << "\n";
    } else {
      std::cout << "Could not write " << VELMORA_CONFORMANCE_TSV << "\n";
    }
  }
};

const auto* const kReportEnvironment = ::testing::AddGlobalTestEnvironment(new ReportEnvironment);

// What the file's result amounts to: "identical", "deliberate: ...",
// "nothing to compare: ...", or "FAIL: ..." with every reason.
std::string Verdict(const FileConformance& result, const KnownDifference* known) {
  std::vector<std::string> failures;
  const bool no_reference = result.compared.reference == "none";
  if (no_reference && result.frames > 0) failures.push_back("no reference to compare its frames with");
  if (result.DiffersFromReference()) {
    const DifferenceAnalysis analysis = Analyze(result);
    if (!known) {
      std::string failure = "differs from " + result.compared.reference;
      if (analysis.unexplained.empty()) {
        failure += " (explained by " + ConventionNames(analysis.needed) + ", not listed)";
      }
      failures.push_back(failure);
    } else if (!analysis.unexplained.empty()) {
      failures.push_back("differs beyond its listed conventions");
    } else if (analysis.needed != known->conventions) {
      failures.push_back("needs " + ConventionNames(analysis.needed) + ", listed " +
                         ConventionNames(known->conventions));
    }
  } else if (known) {
    failures.push_back("listed as a deliberate difference but matches");
  }
  if (result.wrap_expected && !result.wrap_identical) failures.push_back("wrap");
  if (!result.timeline_problems.empty()) failures.push_back("timeline");
  if (!failures.empty()) {
    std::string text = "FAIL:";
    for (const std::string& failure : failures) text += " " + failure + ";";
    text.pop_back();
    return text;
  }
  if (known) return "deliberate: " + ConventionNames(known->conventions);
  if (result.refused_screen) return "refused: the logical screen is beyond the display limit (Out of memory)";
  if (no_reference) return "nothing to compare: no reference renders it, the control shows no frame";
  return "identical";
}

class Conformance : public ::testing::TestWithParam<ConformanceFile> {};

TEST_P(Conformance, OneCycleMatchesReferenceAndDelays) {
  const ConformanceFile& file = GetParam();
  // The second reference stands in only where ImageMagick gives up on a file;
  // without ImageMagick there is no first reference to hold the files to.
  if (!ImageMagickAvailable()) GTEST_SKIP() << "ImageMagick is not installed at " << kImageMagick;
  const FileConformance result = CheckFile(file);
  const KnownDifference* known = FindKnownDifference(file.name);
  ConformanceReport::Instance().Add({result, Verdict(result, known), known ? known->conventions : 0u,
                                     known ? std::string(known->note) : std::string()});

  if (result.compared.reference == "none") {
    EXPECT_EQ(result.frames, 0) << file.name << ": no reference renders it, yet the control shows frames";
  }
  if (!known) {
    EXPECT_FALSE(result.DiffersFromReference()) << file.name << ": " << Detail(result);
  } else if (!result.DiffersFromReference()) {
    ADD_FAILURE() << file.name << " is listed as a deliberate difference (" << ConventionNames(known->conventions)
                  << ") but now matches " << result.compared.reference << ": take it off the list";
  } else {
    const DifferenceAnalysis analysis = Analyze(result);
    EXPECT_TRUE(analysis.unexplained.empty()) << file.name << " differs beyond its listed conventions: "
                                              << Detail(result);
    EXPECT_EQ(ConventionNames(analysis.needed), ConventionNames(known->conventions))
        << file.name << ": the conventions its difference needs are not the ones listed";
  }
  if (result.wrap_expected) {
    EXPECT_TRUE(result.wrap_identical) << file.name << ": frame 1 of the second cycle differs from the first in "
                                       << result.wrap_pixels << " pixels";
  }
  for (const std::string& problem : result.timeline_problems) ADD_FAILURE() << file.name << ": " << problem;
  EXPECT_EQ(gdi::LiveObjectCount(), 0u) << "raster objects left after " << file.name;
}

std::string TestNameOf(const ::testing::TestParamInfo<ConformanceFile>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Conformance, ::testing::ValuesIn(TheConformanceSet().files), TestNameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Conformance);

}  // namespace
}  // namespace velmora::test
