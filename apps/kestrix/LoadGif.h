// Loading a file into the control the way every subcommand needs it: a file
// that yields no frames is a Failure whose message names the file.
#pragma once

#include <string_view>

#include "control/Kestrix.h"

namespace kestrix {

// Throws Failure when the control ends up with no frames.
void LoadOrFail(velmora::Kestrix& control, std::string_view path, bool do_not_start);

}  // namespace kestrix
