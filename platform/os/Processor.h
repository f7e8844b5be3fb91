// What the processor offers, for code that picks a faster loop once. The
// answer comes from what the dynamic loader found at start-up where the C
// library tells it, so asking costs no probe of the processor: in a virtual
// machine each probe traps to the host, and a probe of every feature run as
// the library is loaded costs a small process tens of microseconds.
#pragma once

namespace velmora::processor {

// AVX-512: the foundation, and its byte-word, vector-length and byte
// permute extensions.
enum class Feature { Ssse3, Avx2, Bmi2, Avx512f, Avx512bw, Avx512vl, Avx512vbmi };

// The feature is there and usable (for AVX2, the system saves its registers
// too). False on processors other than x86-64.
bool Has(Feature feature) noexcept;

}  // namespace velmora::processor
