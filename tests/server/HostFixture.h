// The fixture of the host tests: every test must give back every object it
// got, so the library may unload at its end.
#pragma once

#include <gtest/gtest.h>

#include "tests/server/HostSupport.h"

namespace velmora::test {

class HostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(Library().DllCanUnloadNow(), com::S_OK) << "an object or a lock is still alive";
  }
};

}  // namespace velmora::test
