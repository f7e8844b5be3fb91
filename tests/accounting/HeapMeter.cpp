// Replaces the global operator new and delete of the accounting tests with
// counting ones; see HeapMeter.h. The size of a block comes from
// malloc_usable_size, so unsized deletes are counted exactly too.
#include "tests/accounting/HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each replaced operator new goes through Allocate, which adds the block's usable size to a
// running total and raises two high-water marks; the replaced deletes go through Release, which
// subtracts the same size. The three counters belong to the whole process, so constructing a
// HeapMeter restarts both marks for a meter that is already alive.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> largest{0};

// A failed exchange reloads seen, so the loop ends once another thread has stored a value at least
// as large.
void RaiseTo(std::atomic<std::size_t>& value, std::size_t candidate) {
  std::size_t seen = value.load(std::memory_order_relaxed);
  while (candidate > seen && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t bytes) {
  // malloc(0) may return null, which would be taken for a failure.
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) throw std::bad_alloc();
  const std::size_t size = malloc_usable_size(memory);
  // fetch_add returns the total from before, so size is added again: 100 live and a block of 24
  // give a candidate of 124.
  RaiseTo(peak, live.fetch_add(size, std::memory_order_relaxed) + size);
  RaiseTo(largest, bytes);
  return memory;
}

void Release(void* memory) noexcept {
  if (memory == nullptr) return;
  // The size has to be read while the block is still allocated.
  live.fetch_sub(malloc_usable_size(memory), std::memory_order_relaxed);
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return Allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return Allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }

namespace velmora::test {

std::size_t HeapMeter::live_bytes() { return live.load(std::memory_order_relaxed); }

HeapMeter::HeapMeter() : start_bytes_(live.load(std::memory_order_relaxed)) {
  peak.store(start_bytes_, std::memory_order_relaxed);
  largest.store(0, std::memory_order_relaxed);
}

std::size_t HeapMeter::peak_growth_bytes() const {
  const std::size_t top = peak.load(std::memory_order_relaxed);
  // A later meter can restart the peak below this one's start; the unsigned difference would then
  // wrap.
  return top > start_bytes_ ? top - start_bytes_ : 0;
}

std::size_t HeapMeter::largest_request_bytes() const { return largest.load(std::memory_order_relaxed); }

}  // namespace velmora::test
