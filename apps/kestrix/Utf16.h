// UTF-8 <-> UTF-16 for text crossing the automation interface, which
// carries names and strings as UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kestrix {

// A byte that does not start a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace kestrix
