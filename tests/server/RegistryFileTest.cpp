// The .reg text model: what it keeps, what it changes, and that writing an
// entry and erasing it again gives back the text it started from.
#include <gtest/gtest.h>

#include "server/RegistryFile.h"

namespace velmora::server {
namespace {

const std::string kVaried =
    "\xEF\xBB\xBFREGEDIT4\r\n"
    "\r\n"
    "; settings of another program\r\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
    "\"Size\"=dword:00000010\r\n"
    "\"Blob\"=hex:00,01,02,\\\r\n"
    "  03,04\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
    "\r\n"
    "  [HKEY_CLASSES_ROOT\\Spaced]  \r\n"
    "\"Quote\"=\"say \\\"hi\\\" \\\\ there\"\r\n"
    "no line break at the end";

TEST(RegistryFileTest, AnUntouchedFileSerializesByteForByte) {
  for (const std::string& text : {kVaried, std::string(), std::string("REGEDIT4"), std::string("\n\n\n"),
                                  std::string("[A]\n[B]\n")}) {
    EXPECT_EQ(RegistryFile::Parse(text).Serialize(), text);
  }
}

TEST(RegistryFileTest, ReadsStringValuesWithTheirEscapes) {
  const RegistryFile file = RegistryFile::Parse(kVaried);
  EXPECT_EQ(file.Value("HKEY_CLASSES_ROOT\\Spaced", "Quote"), "say \"hi\" \\ there");
  EXPECT_EQ(file.Value("hkey_current_user\\software\\other", ""), "default");
  EXPECT_EQ(file.Value("HKEY_CURRENT_USER\\Software\\Other", "Size"), std::nullopt);  // not a string
  EXPECT_EQ(file.Value("HKEY_CURRENT_USER\\Software\\Missing", ""), std::nullopt);
  EXPECT_TRUE(file.HasKey("-HKEY_CURRENT_USER\\Software\\Gone"));
  EXPECT_FALSE(file.IsBare());
  EXPECT_TRUE(RegistryFile::Parse("REGEDIT4\n\n").IsBare());
  EXPECT_TRUE(RegistryFile::Parse("").IsBare());
  EXPECT_FALSE(RegistryFile::Parse("REGEDIT4\n; a note\n").IsBare());
}

TEST(RegistryFileTest, WritesNewKeysAtTheEndAndValuesInPlace) {
  RegistryFile file = RegistryFile::Parse("REGEDIT4\n\n[K]\n@=\"old\"\n\"Other\"=\"x\"\n\n");
  file.Write({"k", {{"", "new"}, {"Added", "a \"b\" \\c"}}});
  file.Write({"Fresh\\Key", {{"Name", "v"}}});
  file.Write({"Empty", {}});
  EXPECT_EQ(file.Serialize(),
            "REGEDIT4\n\n[K]\n@=\"new\"\n\"Other\"=\"x\"\n\"Added\"=\"a \\\"b\\\" \\\\c\"\n\n"
            "[Fresh\\Key]\n\"Name\"=\"v\"\n\n"
            "[Empty]\n\n");
  EXPECT_EQ(file.Value("K", "added"), "a \"b\" \\c");
  EXPECT_TRUE(file.HasKey("EMPTY"));
}

TEST(RegistryFileTest, ANewFileGetsItsHeader) {
  RegistryFile file = RegistryFile::Parse("");
  file.Write({"K", {{"", "v"}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n[K]\n@=\"v\"\n\n");
}

TEST(RegistryFileTest, ErasesOnlyItsValuesAndEmptyKeysWithoutSubkeys) {
  RegistryFile file = RegistryFile::Parse(
      "REGEDIT4\n\n"
      "[Parent]\n@=\"p\"\n\n"
      "[Parent\\Child]\n@=\"c\"\n\n"
      "[Shared]\n@=\"ours\"\n\"Theirs\"=\"t\"\n\n");
  file.Erase({"Parent", {{"", ""}}});  // a subkey is left below it
  EXPECT_TRUE(file.HasKey("Parent"));
  file.Erase({"Shared", {{"", ""}}});  // another value is left in it
  EXPECT_EQ(file.Value("Shared", "Theirs"), "t");
  EXPECT_EQ(file.Value("Shared", ""), std::nullopt);
  file.Erase({"Parent\\Child", {{"", ""}}});
  file.Erase({"Parent", {}});
  file.Erase({"Nowhere", {{"", ""}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n[Shared]\n\"Theirs\"=\"t\"\n\n");
}

TEST(RegistryFileTest, CommentsAboveAnErasedKeyStay) {
  RegistryFile file = RegistryFile::Parse("REGEDIT4\n\n; about K\n[K]\n@=\"v\"\n\n[L]\n@=\"w\"\n");
  file.Erase({"K", {{"", ""}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n; about K\n[L]\n@=\"w\"\n");
}

TEST(RegistryFileTest, WritingAndErasingGivesBackTheStartingText) {
  const std::vector<RegistryEntry> entries = {
      {"HKEY_CLASSES_ROOT\\Mine", {{"", "m"}}},
      {"HKEY_CLASSES_ROOT\\Mine\\Sub", {{"", "s"}, {"Extra", "e"}}},
      {"HKEY_CLASSES_ROOT\\Mine\\Flag", {}},
  };
  const std::string kStarts[] = {
      "REGEDIT4\n\n[A]\n@=\"a\"\n",
      "REGEDIT4\n\n[A]\n@=\"a\"\n\n\n",
      "REGEDIT4\r\n\r\n[A]\r\n@=\"a\"\r\n\r\n",
      "REGEDIT4\n\n; trailing note\n",
      "REGEDIT4\n",
      kVaried + "\n",
  };
  for (const std::string& start : kStarts) {
    RegistryFile written = RegistryFile::Parse(start);
    for (const RegistryEntry& entry : entries) written.Write(entry);
    // Erased from a fresh reading of the written text, as a later call does.
    RegistryFile erased = RegistryFile::Parse(written.Serialize());
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) erased.Erase(*entry);
    EXPECT_EQ(erased.Serialize(), start);
  }
}

TEST(RegistryFileTest, AFileCutInTheMiddleOfALineGetsItsLineBreak) {
  RegistryFile file = RegistryFile::Parse("REGEDIT4\n\n[A]\n@=\"a\"");
  file.Write({"B", {{"", "b"}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n[A]\n@=\"a\"\n[B]\n@=\"b\"\n\n");
}

TEST(RegistryFileTest, ValueLinesUseTheFamiliarForm) {
  EXPECT_EQ(RegistryFile::ValueLine({"", "x"}), "@=\"x\"");
  EXPECT_EQ(RegistryFile::ValueLine({"Name", "C:\\dir \"q\""}), "\"Name\"=\"C:\\\\dir \\\"q\\\"\"");
}

}  // namespace
}  // namespace velmora::server
