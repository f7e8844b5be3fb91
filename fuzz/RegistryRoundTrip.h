// The registry file's round trip, shared by its fuzz target and the
// regression test that replays what fuzzing kept: any bytes parse and
// serialise back to themselves; registering twice changes nothing; and when
// the file held nothing of ours, unregistering gives it back byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::fuzzing {

// Empty when every rule held, else what broke.
std::string CheckRegistryRoundTrip(std::span<const std::uint8_t> bytes);

}  // namespace velmora::fuzzing
