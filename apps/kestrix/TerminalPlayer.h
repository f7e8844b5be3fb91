// The terminal player, for when no window can be opened: the display drawn
// with half-block characters in 24-bit colour, redrawn in place on every
// Refresh, and the player keys read from standard input.
//
// A terminal on standard input is put in raw mode for single key presses.
// Any other standard input (a pipe, a file, /dev/null) is read for the same
// key bytes; when it ends, the player shows one more cycle's worth of images
// (every frame once; a stopped or one-frame animation: none) and exits.
#pragma once

#include "PlayerState.h"

namespace kestrix {

int PlayInTerminal(PlayerState& state);

}  // namespace kestrix
