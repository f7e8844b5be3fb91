// The BSTR allocator hosts and the library share: a 32-bit byte length, the
// text, then two zero bytes. The block comes from malloc so that a BSTR made
// on either side of the boundary can be freed on the other.
#include <cstdlib>
#include <cstring>

#include "server/Automation.h"

namespace velmora::com {
namespace {

// Largest BSTR in bytes: the length prefix is 32 bits, and a text that large
// is a caller's fault rather than a request to honour.
constexpr std::uint64_t kMaxBstrBytes = 0x7FFFFFF0u;
constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
constexpr std::size_t kTerminatorBytes = sizeof(OLECHAR);

BSTR AllocateBytes(const void* source, std::uint64_t length_bytes) {
  if (length_bytes > kMaxBstrBytes) return nullptr;
  const std::size_t total = kPrefixBytes + static_cast<std::size_t>(length_bytes) + kTerminatorBytes;
  auto* block = static_cast<std::uint8_t*>(std::malloc(total));
  if (!block) return nullptr;
  const auto length32 = static_cast<std::uint32_t>(length_bytes);
  std::memcpy(block, &length32, kPrefixBytes);
  std::uint8_t* text = block + kPrefixBytes;
  if (source) {
    std::memcpy(text, source, static_cast<std::size_t>(length_bytes));
  } else {
    std::memset(text, 0, static_cast<std::size_t>(length_bytes));
  }
  std::memset(text + length_bytes, 0, kTerminatorBytes);
  return reinterpret_cast<BSTR>(text);
}

std::uint8_t* BlockOf(BSTR text) { return reinterpret_cast<std::uint8_t*>(text) - kPrefixBytes; }

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  std::uint64_t length = 0;
  while (text[length] != 0) ++length;
  return AllocateBytes(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocateBytes(text, std::uint64_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length_bytes) { return AllocateBytes(bytes, length_bytes); }

void SysFreeString(BSTR text) {
  if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, BlockOf(text), kPrefixBytes);
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

}  // extern "C"

}  // namespace velmora::com
