// Test helper: counts the bytes held through the global operator new of the
// test program, so tests can state what a load may cost at its peak and show
// that repeated loads do not grow the heap. Allocations made with malloc
// (giflib's own bookkeeping) are not seen; every pixel store is.
#pragma once

#include <cstddef>

namespace velmora::test {

class HeapMeter {
 public:
  // Bytes allocated through operator new and not yet deleted.
  static std::size_t live_bytes();

  // Starts a measurement: the peak is counted from the live bytes of now.
  HeapMeter();
  // The most bytes that were live at once since the meter was made, above
  // what was live when it was made.
  std::size_t peak_growth_bytes() const;
  // The largest single request since the meter was made.
  std::size_t largest_request_bytes() const;

 private:
  std::size_t start_bytes_;
};

}  // namespace velmora::test
