// After the tests of a run, nothing they made may still be alive: no memory
// context or bitmap in the handle table, no surface context, no armed timer.
#include <gtest/gtest.h>

#include <memory>

#include "platform/EventLoop.h"
#include "platform/gdi/Gdi.h"

namespace velmora::test {
namespace {

class NothingLeftAlive : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_EQ(gdi::LiveObjectCount(), 0u) << "contexts or bitmaps were not deleted";
    EXPECT_EQ(gdi::LiveSurfaceContextCount(), 0u) << "surfaces were not destroyed";
    EXPECT_EQ(EventLoop::ForThisThread().armed_timers(), 0u) << "timers are still armed";
  }
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kNothingLeftAlive =
    ::testing::AddGlobalTestEnvironment(std::make_unique<NothingLeftAlive>().release());

}  // namespace
}  // namespace velmora::test
