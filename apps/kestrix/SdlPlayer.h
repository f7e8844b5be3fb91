// The window player: an SDL2 window showing the display scaled to fit the
// usable screen (nearest neighbour), with the player keys and mouse-ups
// passed to the control. Timer ticks come from the real-clock loop: the
// player sleeps in SDL_WaitEventTimeout until the next tick is due, the next
// present is allowed, or an event comes. The control steps on its own timer;
// the window presents the latest image at most once per display refresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PlayerState.h"

namespace kestrix {

struct WindowOptions {
  std::optional<double> scale;  // nothing: fit the usable screen
  std::string title;
};

// The exit code, or nothing when no window could be opened (`why_not` says why).
std::optional<int> PlayInWindow(PlayerState& state, const WindowOptions& options, std::string& why_not);

// Mouse-up arguments as the control's host reports them: button bits
// (1 left, 2 right, 4 middle) and shift-key bits (1 Shift, 2 Ctrl, 4 Alt).
std::int16_t ButtonBits(std::uint8_t sdl_button);
std::int16_t ShiftBits(std::uint16_t sdl_key_modifiers);

}  // namespace kestrix
