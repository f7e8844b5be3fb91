// Test helpers for resource accounting: a fixture that runs on the manual
// clock with a private temporary folder (where a frame file goes when the
// component's folder takes none), and checks that nothing a load makes
// outlives it: no frame or TMP file in either folder, no raster object, no
// open descriptor.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/LoadCycle.h"
#include "platform/EventLoop.h"
#include "platform/gdi/Gdi.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {

class AccountingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EventLoop::ForThisThread().UseManualClock();
    if (const char* tmpdir = std::getenv("TMPDIR")) saved_tmpdir_ = tmpdir;
    ::setenv("TMPDIR", temp_.str().c_str(), 1);
    before_ = fuzzing::TakeSnapshot();
  }
  void TearDown() override {
    ExpectNothingLeft("the end of the test");
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Nothing made since the test began is still there.
  void ExpectNothingLeft(std::string_view after_what) {
    EXPECT_EQ(fuzzing::LeftBehind(before_), "") << "after " << after_what;
    EXPECT_EQ(gdi::LiveObjectCount(), 0u) << "after " << after_what;
  }

  std::string Write(std::string_view name, const Bytes& bytes) const { return files_.Write(name, bytes).string(); }

  TempFolder files_{"velmora-accounting"};
  TempFolder temp_{"velmora-accounting-tmp"};

 private:
  std::optional<std::string> saved_tmpdir_;
  fuzzing::ResourceSnapshot before_;
};

// A small palette most test files share.
inline std::vector<Rgb> FourColors() { return {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}; }

}  // namespace velmora::test
