// Folder names with their final "/" and fresh frame-file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "frames/Module1.h"
#include "platform/Error.h"
#include "tests/support/GifBuilder.h"
#include "tests/support/UnwritableFolder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Module1::AddBackslash;
using Module1::MakeTempFileName;

// One row of the table below. The friend PrintTo is found by argument-dependent lookup, so a
// failure shows the row's name instead of a dump of the struct's raw bytes.
struct BackslashCase {
  const char* name;
  std::string folder;
  std::string expected;
  friend void PrintTo(const BackslashCase& c, std::ostream* out) { *out << c.name; }
};

class AddBackslashTest : public ::testing::TestWithParam<BackslashCase> {};

TEST_P(AddBackslashTest, GivesTheFolderOneFinalSeparator) {
  // AddBackslash edits its argument in place, so the test works on a copy of the const parameter.
  std::string folder = GetParam().folder;
  AddBackslash(folder);
  EXPECT_EQ(folder, GetParam().expected);
}

// Trailing spaces go only when a separator has to be added: "/opt/velmora  " is cut back and gets
// its "/", while "/opt/velmora/  " stays as it is, spaces included. An empty or blank folder
// becomes "/", the root. The row names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Folders, AddBackslashTest,
    ::testing::Values(BackslashCase{"no_separator", "/opt/velmora", "/opt/velmora/"},
                      BackslashCase{"has_separator", "/opt/velmora/", "/opt/velmora/"},
                      BackslashCase{"two_spaces_dropped", "/opt/velmora  ", "/opt/velmora/"},
                      BackslashCase{"spaces_after_separator_stay", "/opt/velmora/  ", "/opt/velmora/  "},
                      BackslashCase{"empty", "", "/"},
                      BackslashCase{"only_spaces", "   ", "/"},
                      BackslashCase{"root_unchanged", "/", "/"},
                      BackslashCase{"tab_is_not_a_space", "/opt/v\t", "/opt/v\t/"},
                      BackslashCase{"backslash_is_a_plain_character", "/opt/v\\", "/opt/v\\/"},
                      BackslashCase{"leading_spaces_stay", "  /opt", "  /opt/"}),
    [](const auto& info) { return std::string(info.param.name); });

// Makes a path match literally inside a pattern: "$&" stands for the matched character, so
// "/tmp/a.b" becomes "/tmp/a\.b".
std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST(MakeTempFileName, ExtensionReplacesTmpAndNoFileIsLeft) {
  TempFolder folder;
  struct Case {
    std::string folder;
    std::string extension;
    std::string name_pattern;  // after the folder and "/"
  };
  // An empty extension keeps TMP, and one longer than three characters is used whole. The second
  // row has no final "/", yet the name must still contain one.
  const Case cases[] = {
      {folder.str() + "/", "GIF", "p[0-9A-F]{1,4}\\.GIF"},
      {folder.str(), "GIF", "p[0-9A-F]{1,4}\\.GIF"},
      {folder.str() + "/", "", "p[0-9A-F]{1,4}\\.TMP"},
      {folder.str() + "/", "GIFX", "p[0-9A-F]{1,4}\\.GIFX"},
  };
  for (const Case& c : cases) {
    // The call may write to its folder argument, as it does for an empty one, so each case passes
    // a copy and then checks that it is unchanged.
    std::string folder_variable = c.folder;
    const std::string name = MakeTempFileName(folder_variable, "p", c.extension);
    EXPECT_EQ(folder_variable, c.folder);
    EXPECT_TRUE(std::regex_match(name, std::regex(Escaped(folder.str()) + "/" + c.name_pattern))) << name;
    EXPECT_FALSE(fs::exists(name)) << name;
    // The message after << is evaluated only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(folder.Entries().empty()) << "left behind: " << folder.Entries().front();
  }
}

TEST(MakeTempFileName, EmptyFolderBecomesTheCurrentFolder) {
  TempFolder folder;
  const fs::path saved = fs::current_path();
  fs::current_path(folder.path());
  std::string folder_variable;
  std::string name;
  // The working directory belongs to the whole process. Catching a throw here lets the next line
  // restore it for later tests.
  EXPECT_NO_THROW(name = MakeTempFileName(folder_variable, "p", "GIF"));
  fs::current_path(saved);
  // The system reports the current folder with symbolic links resolved, hence canonical.
  EXPECT_EQ(folder_variable, fs::canonical(folder.path()).string());
  EXPECT_EQ(fs::path(name).parent_path(), fs::canonical(folder.path()));
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(MakeTempFileName, ConsecutiveNamesDiffer) {
  TempFolder folder;
  std::string folder_variable = folder.str() + "/";
  std::set<std::string> names;
  // Since no call leaves a file behind, names cannot differ merely because earlier ones are taken
  // on disk.
  for (int i = 0; i < 50; ++i) names.insert(MakeTempFileName(folder_variable, "p", "GIF"));
  EXPECT_EQ(names.size(), 50u);
}

TEST(MakeTempFileName, MissingOrUnwritableFolderFailsWithoutLeavingAFile) {
  TempFolder folder;
  std::string missing = (folder / "missing/").string();
  EXPECT_THROW(MakeTempFileName(missing, "p", "GIF"), Error);
  EXPECT_TRUE(folder.Entries().empty());

  std::string why_not;
  const std::optional<UnwritableFolder> unwritable = ArrangeUnwritableFolder(folder.path(), why_not);
  // Skipping returns from the test at this point, after the missing-folder checks have run.
  if (!unwritable) GTEST_SKIP() << why_not;
  SCOPED_TRACE(unwritable->what);
  std::string folder_variable = unwritable->path.string() + "/";
  EXPECT_THROW(MakeTempFileName(folder_variable, "p", "GIF"), Error);
  EXPECT_TRUE(fs::is_empty(folder / "read-only"));
}

}  // namespace
}  // namespace velmora::test
