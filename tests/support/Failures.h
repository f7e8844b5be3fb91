// Test helper: the one check that a call fails with a given error code.
#pragma once

#include <gtest/gtest.h>

#include "platform/Error.h"

namespace velmora::test {

// Checks that `call` throws velmora::Error with `code`.
template <typename Call>
::testing::AssertionResult FailsWith(ErrorCode code, Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    if (error.Is(code)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got error " << error.number() << " (" << error.text() << "), want "
                                         << static_cast<int>(code);
  }
  return ::testing::AssertionFailure() << "no error, want " << static_cast<int>(code);
}

}  // namespace velmora::test
