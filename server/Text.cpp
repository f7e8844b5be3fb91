// BSTR ownership, file names from UTF-16 and the names of GetIDsOfNames.
#include "server/Text.h"

#include <new>

#include "server/Automation.h"

namespace velmora::server {

void BstrDeleter::operator()(com::OLECHAR* text) const noexcept { com::SysFreeString(text); }

UniqueBstr MakeBstr(std::u16string_view text) {
  // The limit keeps the byte count within 32 bits, at two bytes a unit: 0x7FFFFFF0 / 2 =
  // 0x3FFFFFF8 units at most. The cast to UINT below therefore cannot cut the length short.
  if (text.size() > 0x7FFFFFF0u / sizeof(com::OLECHAR)) throw std::bad_alloc();
  UniqueBstr made(com::SysAllocStringLen(text.data(), static_cast<com::UINT>(text.size())));
  if (!made) throw std::bad_alloc();
  return made;
}

UniqueBstr MakeBstrFromUtf8(std::string_view utf8) { return MakeBstr(Utf8ToUtf16(utf8)); }

std::u16string_view BstrText(com::BSTR text) noexcept {
  if (!text) return {};
  // The view borrows the BSTR's memory, so it must not be used after the BSTR is freed.
  return {text, com::SysStringLen(text)};
}

std::u16string_view TerminatedText(const com::OLECHAR* text) noexcept {
  if (!text) return {};
  return std::u16string_view(text);
}

std::optional<std::string> FileNameToPath(std::u16string_view text) {
  if (text.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  return Utf16ToUtf8(text);
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) noexcept {
  // Folding never changes a length, so unequal sizes cannot match. IsName in the type library
  // relies on this when it overwrites a matched name in place.
  if (a.size() != b.size()) return false;
  const auto fold = [](char16_t unit) -> char16_t {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace velmora::server
