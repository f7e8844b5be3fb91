// Pages given back with madvise(MADV_DONTNEED): anonymous memory so released
// reads as zero-filled pages again, which no later read of a done-with part
// of a buffer may rely on. Pages made resident with MADV_POPULATE_WRITE,
// which writes nothing into them.
#include "platform/os/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace velmora::pages {

namespace {

// Applies `advice` to the whole pages inside `bytes`.
void Advise(std::span<std::uint8_t> bytes, int advice) noexcept {
  if (bytes.empty()) return;
  static const std::uintptr_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
  }();
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t end = begin + bytes.size();
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = end / page * page;
  if (first >= last) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

}  // namespace

void Release(std::span<std::uint8_t> bytes) noexcept { Advise(bytes, MADV_DONTNEED); }

void Populate(std::span<std::uint8_t> bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  // Older kernels refuse the advice (EINVAL), and the pages fault in as usual.
  Advise(bytes, MADV_POPULATE_WRITE);
#else
  (void)bytes;
#endif
}

}  // namespace velmora::pages
