// Keeps the player's copy of the display.
#include "PlayerState.h"

namespace kestrix {

PlayerState::PlayerState(velmora::Kestrix& control, ProgramHost& host, velmora::EventLoop& loop)
    : control_(control), host_(host), loop_(loop) {
  host_.OnPresent([this](const velmora::DisplayView& display, const velmora::DisplayArea& changed) {
    Update(latest_, display, changed);
    fresh_ = true;
    ++images_shown_;
  });
}

PlayerState::~PlayerState() { host_.OnPresent(nullptr); }

}  // namespace kestrix
