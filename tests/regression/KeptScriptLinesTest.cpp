// Replays every script text kept from fuzzing the script-line parser
// through the fuzz target's own checks: what it found and the texts written
// by hand (script-lines/, named after what they do), one test each, and its
// minimised corpus (script-lines/corpus/) in one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/ScriptLineCheck.h"

namespace kestrix::fuzzing {
namespace {

const std::string kKept = VELMORA_KEPT_SCRIPT_LINES;

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> KeptTexts() { return FilesIn(kKept); }

std::string Check(const std::string& text) {
  return CheckScriptLines(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class KeptScriptText : public ::testing::TestWithParam<std::string> {};

TEST_P(KeptScriptText, EveryLineKeepsTheRules) {
  EXPECT_EQ(Check(ReadFile(kKept + "/" + GetParam())), "");
}

std::string TestNameOf(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(ScriptLines, KeptScriptText, ::testing::ValuesIn(KeptTexts()), TestNameOf);

TEST(KeptScriptTexts, TheCorpusKeepsTheRules) {
  const std::vector<std::string> corpus = FilesIn(kKept + "/corpus");
  EXPECT_FALSE(corpus.empty()) << kKept << "/corpus";
  EXPECT_FALSE(KeptTexts().empty()) << kKept;
  for (const std::string& name : corpus) EXPECT_EQ(Check(ReadFile(kKept + "/corpus/" + name)), "") << name;
}

// Every kind of line is written back and read again; refused lines pass.
TEST(ScriptLineCheck, PassesGoodAndRefusedLinesAlike) {
  EXPECT_EQ(Check("LoadFile \"a \"\"b\"\" #.gif\", False # c\n"
                  "Call Call(1.0, -7, &HFF&, True)\n"
                  "BackColor = 1e300\n"
                  "wait 600000\n"
                  "snapshot x y.png ' c\n"
                  "mouseup -1 2 0.1 3.4028235e38\n"
                  "snapshot \"\n"
                  "wait 600001\n"
                  "\xEF\xBB\xBF\r\n"),
            "");
}

}  // namespace
}  // namespace kestrix::fuzzing
