// Replaces the global operator new of the test program so that the size of
// every request can be watched while an AllocationProbe is alive.
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> active_probes{0};
std::atomic<std::size_t> largest_request{0};

void* Allocate(std::size_t bytes) {
  if (active_probes.load(std::memory_order_relaxed) > 0) {
    std::size_t seen = largest_request.load(std::memory_order_relaxed);
    while (bytes > seen && !largest_request.compare_exchange_weak(seen, bytes)) {
    }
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

AllocationProbe::AllocationProbe() {
  largest_request.store(0);
  ++active_probes;
}

AllocationProbe::~AllocationProbe() { --active_probes; }

std::size_t AllocationProbe::largest_bytes() const { return largest_request.load(); }

}  // namespace velmora::test
