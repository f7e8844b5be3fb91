// Processor features: from the C library's record of what the dynamic loader
// found (glibc 2.33 and later), else from the compiler's probe, which a
// shared library then runs once as it is loaded.
#include "platform/os/Processor.h"

#if defined(__x86_64__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header's inline functions return _Bool, which GCC's C++ takes as an
// extension and clang's does not.
#pragma push_macro("_Bool")
#define _Bool bool
#include <sys/platform/x86.h>
#pragma pop_macro("_Bool")
#else
#include <sys/platform/x86.h>
#endif
#define VELMORA_LOADER_FEATURES 1
#endif
#endif

namespace velmora::processor {

bool Has([[maybe_unused]] Feature feature) noexcept {
#if defined(VELMORA_LOADER_FEATURES)
  switch (feature) {
    case Feature::Ssse3: return CPU_FEATURE_ACTIVE(SSSE3);
    case Feature::Avx2: return CPU_FEATURE_ACTIVE(AVX2);
    case Feature::Bmi2: return CPU_FEATURE_ACTIVE(BMI2);
    case Feature::Avx512f: return CPU_FEATURE_ACTIVE(AVX512F);
    case Feature::Avx512bw: return CPU_FEATURE_ACTIVE(AVX512BW);
    case Feature::Avx512vl: return CPU_FEATURE_ACTIVE(AVX512VL);
    case Feature::Avx512vbmi: return CPU_FEATURE_ACTIVE(AVX512_VBMI);
  }
  return false;
#elif defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  switch (feature) {
    case Feature::Ssse3: return __builtin_cpu_supports("ssse3");
    case Feature::Avx2: return __builtin_cpu_supports("avx2");
    case Feature::Bmi2: return __builtin_cpu_supports("bmi2");
    case Feature::Avx512f: return __builtin_cpu_supports("avx512f");
    case Feature::Avx512bw: return __builtin_cpu_supports("avx512bw");
    case Feature::Avx512vl: return __builtin_cpu_supports("avx512vl");
    case Feature::Avx512vbmi: return __builtin_cpu_supports("avx512vbmi");
  }
  return false;
#else
  return false;
#endif
}

}  // namespace velmora::processor
