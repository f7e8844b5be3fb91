// Replaces the global operator new of the fault tests so that requests above
// a size can be made to fail while a FailLargeAllocations is alive.
#include "tests/faults/FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> refuse_above{0};  // 0: refuse nothing
std::atomic<std::size_t> refused_count{0};

void* Allocate(std::size_t bytes) {
  const std::size_t limit = refuse_above.load(std::memory_order_relaxed);
  if (limit != 0 && bytes > limit) {
    refused_count.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace velmora::test {

FailLargeAllocations::FailLargeAllocations(std::size_t above_bytes) {
  refused_count.store(0);
  refuse_above.store(above_bytes);
}

FailLargeAllocations::~FailLargeAllocations() { refuse_above.store(0); }

std::size_t FailLargeAllocations::refused() const { return refused_count.load(); }

}  // namespace velmora::test
