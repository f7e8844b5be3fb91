// Text at the automation boundary: UTF-16 (OLECHAR) to UTF-8 and back, BSTRs
// owned by RAII, and the case-insensitive name comparison of GetIDsOfNames.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/ComTypes.h"
#include "server/Utf16.h"

namespace velmora::server {

struct BstrDeleter {
  void operator()(com::OLECHAR* text) const noexcept;
};
// An owned BSTR; release() hands it to a caller who frees it.
using UniqueBstr = std::unique_ptr<com::OLECHAR, BstrDeleter>;

// New BSTRs; throw std::bad_alloc when the allocation fails.
UniqueBstr MakeBstr(std::u16string_view text);
UniqueBstr MakeBstrFromUtf8(std::string_view utf8);

// The text of a BSTR (a null BSTR is empty), including embedded zeros.
std::u16string_view BstrText(com::BSTR text) noexcept;
// The text of a zero-terminated OLECHAR string (null is empty).
std::u16string_view TerminatedText(const com::OLECHAR* text) noexcept;

// The codec (server/Utf16.h): an unpaired surrogate refuses Utf16ToUtf8.
using com::Utf16ToUtf8;
using com::Utf8ToUtf16;
// A file name as a UTF-8 path: empty optional when it holds an unpaired
// surrogate or a zero code unit, which no path can carry.
std::optional<std::string> FileNameToPath(std::u16string_view text);

// Equal apart from the case of ASCII letters.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) noexcept;

}  // namespace velmora::server
