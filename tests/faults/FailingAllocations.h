// Test helper: while a FailLargeAllocations is alive, every heap request
// through operator new above a size fails with std::bad_alloc, as it does
// when memory runs out (the fault tests replace the program's operator new).
#pragma once

#include <cstddef>

namespace velmora::test {

class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t above_bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

  // Requests refused so far.
  std::size_t refused() const;
};

}  // namespace velmora::test
