// UTF-8 <-> UTF-16 at the automation interface: the codec hosts and the
// server share (server/Utf16.h).
#include "server/Utf16.h"

#include <gtest/gtest.h>

namespace velmora::com {
namespace {

// Valid text must survive both directions, with Utf16ToUtf8 and Utf16ToUtf8Replacing agreeing on
// it; malformed input must come out with U+FFFD in place of what cannot be decoded.
TEST(Utf16, RoundTripsTextOfEveryLength) {
  const std::string texts[] = {"", "a.gif", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 smile"};
  const std::u16string expected[] = {u"", u"a.gif", u"caf\u00E9", u"\u20AC 5", u"\U0001F600 smile"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(Utf8ToUtf16(texts[i]), expected[i]) << texts[i];
    EXPECT_EQ(Utf16ToUtf8(expected[i]), texts[i]) << texts[i];
    EXPECT_EQ(Utf16ToUtf8Replacing(expected[i]), texts[i]) << texts[i];
  }
}

TEST(Utf16, ReplacesWhatIsNotText) {
  // Splitting the literal ends the escape at FF, since b would count as another hex digit.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");               // cut short
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");     // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
  // EF BF BD is U+FFFD in UTF-8, so one lone surrogate unit becomes three bytes.
  EXPECT_EQ(Utf16ToUtf8Replacing(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8Replacing(u"a" + std::u16string(1, char16_t{0xDC00}) + u"b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace velmora::com
