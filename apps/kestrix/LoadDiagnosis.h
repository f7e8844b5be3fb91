// Why a load showed nothing, in words a user can act on: the control itself
// says only that no frame came (or "Out of memory"), so the program looks at
// the file to name the cause.
#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// The cause for a file that yielded no frames: "no such file",
// "permission denied", "larger than 1 GiB, the most the control reads", ...
std::string WhyNoFrames(const std::string& path);

// For a load that failed with "Out of memory": what of the file is beyond a
// limit ("the file is larger than 1 GiB, ...", "the logical screen 65535 x
// 65535 exceeds the limit of 67,108,864 pixels"), or empty when nothing is.
std::string WhatExceedsALimit(const std::string& path);

// 67108864 as "67,108,864".
std::string WithThousands(std::int64_t number);

}  // namespace kestrix
