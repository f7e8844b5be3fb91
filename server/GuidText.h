// GUIDs in their registry text form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// with upper-case digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/ComTypes.h"

namespace velmora::server {

std::string GuidText(const com::GUID& guid);
// Either case; braces required. Empty optional for anything else.
std::optional<com::GUID> ParseGuidText(std::string_view text);

}  // namespace velmora::server
