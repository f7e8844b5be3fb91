// Identities of change logs.
#include "platform/pixels/ChangeLog.h"

#include <atomic>

namespace velmora {

std::uint64_t ChangeLog::NewId() noexcept {
  // Each thread numbers its own bitmaps within a block of ids of its own,
  // so making a bitmap costs no atomic operation. Both ends of the block sit
  // in one thread-local object: one look-up of this thread's storage a call.
  constexpr std::uint64_t kBlock = std::uint64_t{1} << 40;
  static std::atomic<std::uint64_t> next_block{1};
  struct Block {
    std::uint64_t next = 0;
    std::uint64_t end = 0;
  };
  thread_local Block block;
  if (block.next == block.end) {
    block.next = next_block.fetch_add(1, std::memory_order_relaxed) * kBlock;
    block.end = block.next + kBlock;
  }
  return block.next++;
}

}  // namespace velmora
