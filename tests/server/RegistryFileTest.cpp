// The .reg text model: what it keeps, what it changes, and that writing an
// entry and erasing it again gives back the text it started from.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/Registration.h"
#include "server/RegistryFile.h"

namespace velmora::server {
namespace {

// Mixes what an edit has to carry through: a byte-order mark, CRLF, values that aren't strings, a
// hex value continued on a second line, a key marked for removal and a header with spaces around
// it. A hex escape takes in as many hex digits as follow, so \xBF ends properly only because R
// isn't one.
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

// Empty text must come back empty: parsing adds no header, which appears only once something is
// written.
TEST(RegistryFileTest, AnUntouchedFileSerializesByteForByte) {
  for (const std::string& text : {kVaried, std::string(), std::string("REGEDIT4"), std::string("\n\n\n"),
                                  std::string("[A]\n[B]\n")}) {
    EXPECT_EQ(RegistryFile::Parse(text).Serialize(), text);
  }
}

TEST(RegistryFileTest, ReadsStringValuesWithTheirEscapes) {
  const RegistryFile file = RegistryFile::Parse(kVaried);
  // The file holds \" and \\, and the caller gets a bare quote and one backslash. The spaces
  // around the key's header don't hinder the lookup.
  EXPECT_EQ(file.Value("HKEY_CLASSES_ROOT\\Spaced", "Quote"), "say \"hi\" \\ there");
  // Keys are found whatever their case, and the empty name stands for the default value, written
  // as @.
  EXPECT_EQ(file.Value("hkey_current_user\\software\\other", ""), "default");
  EXPECT_EQ(file.Value("HKEY_CURRENT_USER\\Software\\Other", "Size"), std::nullopt);  // not a string
  // A missing key gives no value at all, which a caller can tell from an empty string.
  EXPECT_EQ(file.Value("HKEY_CURRENT_USER\\Software\\Missing", ""), std::nullopt);
  // The minus sign stays part of the key's name, so a removal section isn't mistaken for the key
  // it removes.
  EXPECT_TRUE(file.HasKey("-HKEY_CURRENT_USER\\Software\\Gone"));
  EXPECT_FALSE(file.IsBare());
  // Bare means the header and exactly one blank line, with either kind of line end.
  EXPECT_TRUE(RegistryFile::Parse("REGEDIT4\n\n").IsBare());
  EXPECT_TRUE(RegistryFile::Parse("REGEDIT4\r\n\r\n").IsBare());
  // Only exactly what this model makes of an empty file: anything else
  // somebody wrote is a file to keep.
  EXPECT_FALSE(RegistryFile::Parse("").IsBare());
  EXPECT_FALSE(RegistryFile::Parse("REGEDIT4\n").IsBare());
  EXPECT_FALSE(RegistryFile::Parse("REGEDIT4\n\n\n").IsBare());
  EXPECT_FALSE(RegistryFile::Parse("REGEDIT4\n; a note\n").IsBare());
}

TEST(RegistryFileTest, WritesNewKeysAtTheEndAndValuesInPlace) {
  RegistryFile file = RegistryFile::Parse("REGEDIT4\n\n[K]\n@=\"old\"\n\"Other\"=\"x\"\n\n");
  // Finds [K] despite the lower case and keeps the header's spelling. The default value is
  // replaced where it stands, and Added goes after the last value, before the blank line that
  // closes the section.
  file.Write({"k", {{"", "new"}, {"Added", "a \"b\" \\c"}}});
  file.Write({"Fresh\\Key", {{"Name", "v"}}});
  // An entry without values still creates its key: a header and a blank line.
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
  // The first write into empty text puts the header and a blank line before the new key.
  file.Write({"K", {{"", "v"}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n[K]\n@=\"v\"\n\n");
}

TEST(RegistryFileTest, ErasesOnlyItsValuesAndEmptyKeysWithoutSubkeys) {
  RegistryFile file = RegistryFile::Parse(
      "REGEDIT4\n\n"
      "[Parent]\n@=\"p\"\n\n"
      "[Parent\\Child]\n@=\"c\"\n\n"
      "[Shared]\n@=\"ours\"\n\"Theirs\"=\"t\"\n\n");
  // Values are erased by name; the data in the entry is not compared, so an empty string removes
  // "p" too.
  file.Erase({"Parent", {{"", ""}}});  // a subkey is left below it
  EXPECT_TRUE(file.HasKey("Parent"));
  file.Erase({"Shared", {{"", ""}}});  // another value is left in it
  EXPECT_EQ(file.Value("Shared", "Theirs"), "t");
  EXPECT_EQ(file.Value("Shared", ""), std::nullopt);
  // With its value gone and nothing below it, Child disappears, header included. Only then can the
  // next call remove Parent, which has been without values since the first erase.
  file.Erase({"Parent\\Child", {{"", ""}}});
  file.Erase({"Parent", {}});
  // Erasing a key that isn't there changes nothing and raises no error.
  file.Erase({"Nowhere", {{"", ""}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n[Shared]\n\"Theirs\"=\"t\"\n\n");
}

TEST(RegistryFileTest, CommentsAboveAnErasedKeyStay) {
  RegistryFile file = RegistryFile::Parse("REGEDIT4\n\n; about K\n[K]\n@=\"v\"\n\n[L]\n@=\"w\"\n");
  // The blank line after K's value goes with the key, while the comment above the header is kept
  // and now stands directly before [L].
  file.Erase({"K", {{"", ""}}});
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n; about K\n[L]\n@=\"w\"\n");
}

TEST(RegistryFileTest, WritingAndErasingGivesBackTheStartingText) {
  const std::vector<RegistryEntry> entries = {
      {"HKEY_CLASSES_ROOT\\Mine", {{"", "m"}}},
      {"HKEY_CLASSES_ROOT\\Mine\\Sub", {{"", "s"}, {"Extra", "e"}}},
      {"HKEY_CLASSES_ROOT\\Mine\\Flag", {}},
  };
  // The starts differ in how they end: no blank line, two of them, CRLF, a comment, or the header
  // alone. Erasing must remove exactly the line breaks that writing added.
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
    // Backwards, so that Flag and Sub go before Mine. A key with subkeys is kept, so going
    // forwards would leave Mine's header behind.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) erased.Erase(*entry);
    EXPECT_EQ(erased.Serialize(), start);
  }
}

TEST(RegistryFileTest, AFileCutInTheMiddleOfALineKeepsItsEndAndJoinsNoLines) {
  RegistryFile file = RegistryFile::Parse("REGEDIT4\n\n[A]\n@=\"a\"");
  file.Write({"B", {{"", "b"}}});
  file.Write({"C", {{"", "c"}}});
  // The line of A gets the break it lacked, and the last line of C goes without one, so the text
  // still ends as it did. No blank line is put between A and [B].
  EXPECT_EQ(file.Serialize(), "REGEDIT4\n\n[A]\n@=\"a\"\n[B]\n@=\"b\"\n\n[C]\n@=\"c\"");
}

// Entries with the deepest keys first, the order unregistering erases them.
std::vector<RegistryEntry> DeepestFirst(std::vector<RegistryEntry> entries) {
  // The number of backslashes is the depth: A\B\C has two and comes before A\B with one. Keys of
  // equal depth keep their given order because the sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const RegistryEntry& a, const RegistryEntry& b) {
    return std::count(a.key.begin(), a.key.end(), '\\') > std::count(b.key.begin(), b.key.end(), '\\');
  });
  return entries;
}

// The registry file as other tools leave it: every kind of last line without
// a line break, CRLF line ends, NULs, a byte-order mark. Registering must
// join no lines (every value stays readable), registering again must change
// nothing, and unregistering must give back the file byte for byte.
TEST(RegistryFileTest, EveryKindOfFileIsGivenBackByteForByteAfterRegisteringAndUnregistering) {
  // Some rows already hold another component's value under this key, so registering meets an
  // existing section and unregistering must leave that value in place.
  const std::string ours = "HKEY_CLASSES_ROOT\\CLSID\\{A259482E-6D90-466A-B56C-E44719897910}";
  struct Row {
    const char* what;
    // A string with a length, not a C string, because one row contains NULs.
    std::string text;
    std::optional<std::pair<std::string, std::string>> kept;  // a value of another component
  };
  // The row with NULs passes its length, 60, since the constructor would otherwise stop at the
  // first NUL. It is the sum of the lines: 10 for the header and blank line, then 26, 12, 2 and
  // 10. Changing that text means counting again.
  const std::vector<Row> rows = {
      {"a value line in our own key, last, without a break", "REGEDIT4\n\n[" + ours + "]\n\"Other\"=\"keep\"",
       std::pair{ours, std::string("Other")}},
      {"another key's value, last, without a break", "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]\n\"Other\"=\"keep\"",
       std::pair{std::string("HKEY_CLASSES_ROOT\\Other"), std::string("Other")}},
      {"another key's header, last, without a break", "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]", std::nullopt},
      {"a comment, last, without a break", "REGEDIT4\n\n; a note", std::nullopt},
      {"a blank line, last, without a break", "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]\n@=\"x\"\n  ", std::nullopt},
      {"a dword value, last, without a break", "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]\n\"Size\"=dword:00000010",
       std::nullopt},
      {"the header alone, without a break", "REGEDIT4", std::nullopt},
      {"CRLF line ends", "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\Other]\r\n\"Other\"=\"keep\"\r\n\r\n",
       std::pair{std::string("HKEY_CLASSES_ROOT\\Other"), std::string("Other")}},
      {"CRLF, our own key last, without a break", "REGEDIT4\r\n\r\n[" + ours + "]\r\n\"Other\"=\"keep\"",
       std::pair{ours, std::string("Other")}},
      {"CRLF with a bare CR last", "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\Other]\r\n@=\"x\"\r", std::nullopt},
      {"a single line ending in a CR", "REGEDIT4\r", std::nullopt},
      {"NULs in values and lines",
       std::string("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]\n\"Bin\"=\"a\0b\"\n\0\n\"Last\"=\"\0\"", 60),
       std::pair{std::string("HKEY_CLASSES_ROOT\\Other"), std::string("Last")}},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBFREGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]\n@=\"x\"\n", std::nullopt},
  };
  const RegistrationEntries entries = VelmoraRegistryEntries("/opt/velmora/lib/libvelmora.so.1");
  // Goes from text to text, as separate calls on a file would, so the same function can be applied
  // to its own result below.
  const auto register_all = [&](const std::string& text) {
    RegistryFile file = RegistryFile::Parse(text);
    for (const RegistryEntry& entry : entries.type_library) file.Write(entry);
    for (const RegistryEntry& entry : entries.class_entries) file.Write(entry);
    return file.Serialize();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Checked before any edit, so that a failure here points at parsing and not at writing or
    // erasing.
    EXPECT_EQ(RegistryFile::Parse(row.text).Serialize(), row.text);
    const std::string registered = register_all(row.text);
    const RegistryFile read = RegistryFile::Parse(registered);
    for (const auto* part : {&entries.type_library, &entries.class_entries}) {
      for (const RegistryEntry& entry : *part) {
        EXPECT_TRUE(read.HasKey(entry.key)) << entry.key;
        for (const RegistryValue& value : entry.values) {
          EXPECT_EQ(read.Value(entry.key, value.name), value.data) << entry.key << " " << value.name;
        }
      }
    }
    // Had a new header been appended to an unfinished line, as in "Other"="keep"[HKEY..., this
    // value could no longer be read.
    if (row.kept) {
      EXPECT_TRUE(read.Value(row.kept->first, row.kept->second).has_value()) << "a line was joined";
    }
    // A file that begins with CRLF must get CRLF in the added lines too. The first line break is
    // at byte 9, so looking one byte back is within the text.
    if (row.text.starts_with("REGEDIT4\r\n")) {
      for (std::size_t at = registered.find('\n'); at != std::string::npos; at = registered.find('\n', at + 1)) {
        EXPECT_EQ(registered[at - 1], '\r') << "a line end of another kind at byte " << at;
      }
    }
    EXPECT_EQ(register_all(registered), registered) << "registering twice changed the file";
    RegistryFile erased = RegistryFile::Parse(registered);
    // The reverse of registering: class entries first, then the type library, each with the
    // deepest keys first, because a key that still has subkeys isn't removed.
    for (const RegistryEntry& entry : DeepestFirst(entries.class_entries)) erased.Erase(entry);
    for (const RegistryEntry& entry : DeepestFirst(entries.type_library)) erased.Erase(entry);
    EXPECT_EQ(erased.Serialize(), row.text);
  }
}

TEST(RegistryFileTest, ValueLinesUseTheFamiliarForm) {
  EXPECT_EQ(RegistryFile::ValueLine({"", "x"}), "@=\"x\"");
  // Backslashes and quotes are both escaped, so C:\dir "q" is written as C:\\dir \"q\". The line
  // comes without a line break.
  EXPECT_EQ(RegistryFile::ValueLine({"Name", "C:\\dir \"q\""}), "\"Name\"=\"C:\\\\dir \\\"q\\\"\"");
}

}  // namespace
}  // namespace velmora::server
