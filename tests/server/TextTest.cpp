// UTF-16 and UTF-8 at the boundary, file names as paths, name comparison and
// the GUID text form.
#include <gtest/gtest.h>

#include "server/GuidText.h"
#include "server/KestrixInterfaces.h"
#include "server/Text.h"

namespace velmora::server {
namespace {

// Conversion out of UTF-16 refuses text that has no UTF-8 form and returns an empty optional,
// while conversion from malformed UTF-8 still succeeds and puts U+FFFD where bytes were rejected.
// File names add one more refusal, an embedded NUL, and GUID text is read in its braced form with
// digits of either case. The tests share no state, and their EXPECT checks let a loop go on to
// later cases after a mismatch.
TEST(TextTest, Utf16BecomesUtf8) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } kCases[] = {
      {u"", ""},
      {u"plain.gif", "plain.gif"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F426", "\xF0\x9F\x90\xA6"},  // a bird, outside the basic plane
  };
  for (const auto& entry : kCases) {
    // The result is an optional, so a refused conversion fails the comparison even for the empty
    // text.
    EXPECT_EQ(Utf16ToUtf8(entry.utf16), entry.utf8);
    EXPECT_EQ(Utf8ToUtf16(entry.utf8), entry.utf16);
  }
}

TEST(TextTest, UnpairedSurrogatesHaveNoUtf8) {
  const std::u16string kBroken[] = {
      std::u16string(1, char16_t{0xD800}),
      std::u16string(1, char16_t{0xDC00}),
      std::u16string({u'a', char16_t{0xD83D}, u'b'}),
  };
  for (const auto& text : kBroken) EXPECT_FALSE(Utf16ToUtf8(text).has_value());
}

TEST(TextTest, BrokenUtf8BecomesReplacementCharacters) {
  // Each rejected byte costs one U+FFFD: the cut sequence E2 82 gives two, where a decoder
  // replacing it as one unit would give one and fail.
  const struct {
    const char* label;
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"a cut sequence", "\xE2\x82", u"\uFFFD\uFFFD"},
      {"a byte never used", "\xFF", u"\uFFFD"},
      {"beyond the last code point", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& entry : kCases) EXPECT_EQ(Utf8ToUtf16(entry.utf8), entry.utf16) << entry.label;
}

TEST(TextTest, FileNamesBecomePathsUnlessNoPathCanHoldThem) {
  EXPECT_EQ(FileNameToPath(u" spaced name.gif "), " spaced name.gif ");
  // The literal is split because b is a hex digit and would otherwise extend the \xA4 escape.
  EXPECT_EQ(FileNameToPath(u"\tt\u00E4b.gif"), "\tt\xC3\xA4" "b.gif");
  EXPECT_FALSE(FileNameToPath(std::u16string({u'a', u'\0', u'b'})).has_value());
  EXPECT_FALSE(FileNameToPath(std::u16string(1, char16_t{0xDFFF})).has_value());
}

TEST(TextTest, NamesCompareWithoutRegardToAsciiCase) {
  EXPECT_TRUE(EqualsIgnoringCase(u"LoadFile", u"LOADFILE"));
  EXPECT_TRUE(EqualsIgnoringCase(u"loadfile", u"LoadFile"));
  EXPECT_FALSE(EqualsIgnoringCase(u"LoadFile", u"LoadFiles"));
  EXPECT_FALSE(EqualsIgnoringCase(u"Load_File", u"LoadFile"));
  // These differ only in bit 0x20, as letter cases do, so folding that bit without a range check
  // would match them.
  EXPECT_FALSE(EqualsIgnoringCase(u"[", u"{"));  // not letters: 0x5B and 0x7B stay apart
  EXPECT_FALSE(EqualsIgnoringCase(u"\u00C9", u"\u00E9"));  // only ASCII folds
}

TEST(TextTest, BstrsHoldTheirWholeText) {
  const UniqueBstr made = MakeBstr(std::u16string({u'x', u'\0', u'y'}));
  // The explicit length 3 keeps the view from stopping at the embedded NUL.
  EXPECT_EQ(BstrText(made.get()), std::u16string_view(u"x\0y", 3));
  EXPECT_EQ(BstrText(nullptr), u"");
  EXPECT_EQ(TerminatedText(nullptr), u"");
  EXPECT_EQ(BstrText(MakeBstrFromUtf8("caf\xC3\xA9").get()), u"caf\u00E9");
}

TEST(GuidTextTest, WritesAndReadsTheRegistryForm) {
  EXPECT_EQ(GuidText(com::kKestrixClassId), "{A259482E-6D90-466A-B56C-E44719897910}");
  EXPECT_EQ(GuidText(com::GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  for (const com::GUID& guid : {com::kKestrixClassId, com::kVelmoraTypeLibraryId, com::kKestrixEventsEarlierId}) {
    EXPECT_EQ(ParseGuidText(GuidText(guid)), guid);
  }
  EXPECT_EQ(ParseGuidText("{a259482e-6d90-466a-b56c-e44719897910}"), com::kKestrixClassId);
  const char* kBroken[] = {
      "A259482E-6D90-466A-B56C-E44719897910",    // no braces
      "{A259482E-6D90-466A-B56C-E4471989791}",   // one digit short
      "{A259482E-6D90-466A-B56CE-44719897910}",  // a dash out of place
      "{A259482G-6D90-466A-B56C-E44719897910}",  // not hexadecimal
      "",
  };
  for (const char* text : kBroken) EXPECT_FALSE(ParseGuidText(text).has_value()) << text;
}

}  // namespace
}  // namespace velmora::server
