// Memory given back to the system while it is still allocated: for a large
// buffer read front to back (a GIF file during its load), the part already
// done with need not stay resident until the whole buffer is freed.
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

}  // namespace velmora::pages
