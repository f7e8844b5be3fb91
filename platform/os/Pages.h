// Memory pages handled as a whole: given back to the system while still
// allocated (for a large buffer read front to back, the part already done
// with need not stay resident until the whole buffer is freed), or made
// resident in one go before a buffer is filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::pages {

// Gives back the whole memory pages that lie inside `bytes`, whatever else
// owns them (a vector's storage, say). Those bytes read as zero afterwards;
// the rest of the pages they share with other data are kept. Never fails:
// memory that cannot be given back stays as it is.
void Release(std::span<std::uint8_t> bytes) noexcept;

// Makes the whole memory pages that lie inside `bytes` resident and
// writable at once, in one call, instead of one fault a page as they are
// first written (memory about to be filled front to back). Changes no byte.
// Never fails: pages that cannot be had so are faulted in as they are
// written, as without this.
void Populate(std::span<std::uint8_t> bytes) noexcept;

}  // namespace velmora::pages
