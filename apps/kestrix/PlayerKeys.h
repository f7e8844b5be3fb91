// The player's keys, the same in the window and in the terminal, and what
// each one asks of the control.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "control/Kestrix.h"

namespace kestrix {

enum class PlayerAction {
  ToggleRunning,    // space: stop at once, or restart when stopped
  NextFrame,        // n
  FinishCycleFast,  // f
  StopAtCycleEnd,   // s
  StopOnFirstFrame, // Home
  Quit,             // q, Escape, closing the window
};

inline constexpr std::string_view kPlayerKeysHelp =
    "keys: space stop/restart, n next frame, f finish the cycle fast, s stop at the end of the cycle,\n"
    "      Home stop on frame 1, q or Escape quit";

// Carries out one action on the control; false for Quit. A failing call is
// reported on standard error and playing goes on.
bool ApplyAction(velmora::Kestrix& control, PlayerAction action);

// Turns the bytes a terminal sends into actions. Escape sequences for Home
// (ESC [ H, ESC [ 1 ~, ESC [ 7 ~, ESC O H) are recognised; a lone ESC at the
// end of a read is the Escape key; other sequences and bytes are ignored.
class TerminalKeyDecoder {
 public:
  std::vector<PlayerAction> Feed(std::span<const char> bytes);
};

}  // namespace kestrix
