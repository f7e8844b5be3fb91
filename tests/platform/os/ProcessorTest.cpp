// The processor's features as the library reads them agree with the
// compiler's own probe of the processor, for every feature a loop is chosen by.
#include <gtest/gtest.h>

#include "platform/os/Processor.h"

namespace velmora::test {
namespace {

using processor::Feature;

TEST(Processor, FeaturesAgreeWithTheCompilersProbe) {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  const struct {
    Feature feature;
    bool probed;
    const char* name;
  } cases[] = {
      {Feature::Ssse3, __builtin_cpu_supports("ssse3") != 0, "ssse3"},
      {Feature::Avx2, __builtin_cpu_supports("avx2") != 0, "avx2"},
      {Feature::Bmi2, __builtin_cpu_supports("bmi2") != 0, "bmi2"},
      {Feature::Avx512f, __builtin_cpu_supports("avx512f") != 0, "avx512f"},
      {Feature::Avx512bw, __builtin_cpu_supports("avx512bw") != 0, "avx512bw"},
      {Feature::Avx512vl, __builtin_cpu_supports("avx512vl") != 0, "avx512vl"},
      {Feature::Avx512vbmi, __builtin_cpu_supports("avx512vbmi") != 0, "avx512vbmi"},
  };
  for (const auto& c : cases) EXPECT_EQ(processor::Has(c.feature), c.probed) << c.name;
#else
  for (Feature feature : {Feature::Ssse3, Feature::Avx2, Feature::Bmi2, Feature::Avx512f, Feature::Avx512bw,
                          Feature::Avx512vl, Feature::Avx512vbmi}) {
    EXPECT_FALSE(processor::Has(feature));
  }
#endif
}

}  // namespace
}  // namespace velmora::test
