// Player actions on the control, and the terminal's key bytes.
#include "PlayerKeys.h"

#include <cstdio>

namespace kestrix {

bool ApplyAction(velmora::Kestrix& control, PlayerAction action) {
  try {
    switch (action) {
      case PlayerAction::ToggleRunning:
        if (control.TimerStatus()) {
          control.StopAnimate(false, true);
        } else {
          control.RestartAnimate();
        }
        break;
      case PlayerAction::NextFrame:
        control.NextFrame();
        break;
      case PlayerAction::FinishCycleFast:
        control.FinishCycleFast();
        break;
      case PlayerAction::StopAtCycleEnd:
        control.StopAnimate(true, false);
        break;
      case PlayerAction::StopOnFirstFrame:
        // The control stops on frame 1 only while its timer runs; a paused
        // player shows frame 1 at once all the same (no tick comes between
        // the two calls).
        if (!control.TimerStatus()) control.RestartAnimate();
        control.StopAnimate(true, true);
        break;
      case PlayerAction::Quit:
        return false;
    }
  } catch (const velmora::Error& error) {
    std::fprintf(stderr, "kestrix: error %d: %s\n", error.number(), error.text().c_str());
  }
  return true;
}

std::vector<PlayerAction> TerminalKeyDecoder::Feed(std::span<const char> bytes) {
  std::vector<PlayerAction> actions;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte != '\x1b') {
      switch (byte) {
        case ' ': actions.push_back(PlayerAction::ToggleRunning); break;
        case 'n': actions.push_back(PlayerAction::NextFrame); break;
        case 'f': actions.push_back(PlayerAction::FinishCycleFast); break;
        case 's': actions.push_back(PlayerAction::StopAtCycleEnd); break;
        case 'q': actions.push_back(PlayerAction::Quit); break;
        default: break;
      }
      continue;
    }
    if (i + 1 >= bytes.size()) {
      actions.push_back(PlayerAction::Quit);
      break;
    }
    const std::string_view rest(bytes.data() + i + 1, bytes.size() - i - 1);
    if (rest.starts_with("[H") || rest.starts_with("OH")) {
      actions.push_back(PlayerAction::StopOnFirstFrame);
      i += 2;
      continue;
    }
    if (rest.starts_with("[1~") || rest.starts_with("[7~")) {
      actions.push_back(PlayerAction::StopOnFirstFrame);
      i += 3;
      continue;
    }
    if (rest.front() == '[' || rest.front() == 'O') {
      // Some other key's sequence: skip to its final byte (0x40 .. 0x7E).
      std::size_t end = 1;
      while (end < rest.size() && !(rest[end] >= 0x40 && rest[end] <= 0x7E)) ++end;
      i += end + 1;
      continue;
    }
    actions.push_back(PlayerAction::Quit);  // ESC followed by an ordinary key
  }
  return actions;
}

}  // namespace kestrix
