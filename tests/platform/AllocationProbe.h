// Test helper: records the largest single heap request made while a probe is
// alive, so tests can show that a refused size was never allocated.
#pragma once

#include <cstddef>

namespace velmora::test {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  std::size_t largest_bytes() const;
};

}  // namespace velmora::test
