// Fuzz target: arbitrary bytes as the registry file, through the text model
// the way DllRegisterServer and DllUnregisterServer use it. A broken rule of
// the round trip aborts with the reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/RegistryRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = velmora::fuzzing::CheckRegistryRoundTrip(std::span(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "registry round trip: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
