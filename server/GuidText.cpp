// GUID text form.
#include "server/GuidText.h"

#include <cstdio>

namespace velmora::server {

// Turns GUIDs into braced hexadecimal text and back, with eight digits, three groups of four and
// then twelve.
std::string GuidText(const com::GUID& guid) {
  // Room for the 38 characters of the text and the closing null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// Checks length and braces first, then reads the 36 characters between them two digits at a time.
std::optional<com::GUID> ParseGuidText(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  const std::string_view body = text.substr(1, 36);
  std::uint8_t bytes[16];
  int count = 0;
  for (std::size_t i = 0; i < body.size();) {
    // These positions count from the first digit, not from the brace. The groups between dashes
    // have even lengths, so a digit pair never straddles a dash and exactly 16 bytes are filled.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (body[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = body[i + static_cast<std::size_t>(k)];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[count++] = static_cast<std::uint8_t>(value);
    i += 2;
  }
  com::GUID guid{};
  // The text gives the high byte first, so shifts build the numbers whatever the machine's byte
  // order: "432F55B6" becomes 0x432F55B6.
  guid.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
               bytes[3];
  guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

}  // namespace velmora::server
