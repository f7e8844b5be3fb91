// One run of the Invoke fuzz target, shared with the regression test that
// replays what fuzzing kept: the bytes choose a few calls of IDispatch::Invoke
// on a control made by the class factory (dispatch ids, flags, DISPPARAMS
// with named arguments and VARIANTs of every type, by value and by
// reference, null pointers among them) and conversions of each argument with
// VariantChangeType. Every object must be gone afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::fuzzing {

// Empty when every rule held, else what broke.
std::string RunInvoke(std::span<const std::uint8_t> bytes);

}  // namespace velmora::fuzzing
