// The host link behind IKestrixSite.
#include "server/HostAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "server/Boundary.h"
#include "server/ServerState.h"

namespace velmora::server {
namespace {

// Carries display, extent and mouse news from the control to the host's callbacks, and mouse
// releases on to the event sinks. Callbacks run inside a CallScope and through a local copy of
// their struct, because a callback may call back and replace or clear the stored one. Detach and
// Abandon both silence the link, but only the abandoned flag is atomic and may be set from another
// thread.
constexpr double kDefaultTwipsPerPixel = 15.0;

// Zero passes because it selects the default; negative, infinite and NaN factors do not.
bool UsableFactor(double factor) { return factor == 0 || (std::isfinite(factor) && factor > 0); }

}  // namespace

void HostAdapter::SetCallbacks(const com::KestrixHostCallbacks* callbacks) {
  // A call after Detach is ignored without an error, so callbacks cannot come back.
  if (detached_) return;
  if (!callbacks) {
    callbacks_.reset();
    return;
  }
  // Both checks precede the assignment, so a refused struct leaves the earlier callbacks in force.
  // A larger struct is accepted, and only the part known here is copied.
  if (callbacks->struct_size < sizeof(com::KestrixHostCallbacks)) Fail(com::E_INVALIDARG);
  if (!UsableFactor(callbacks->twips_per_pixel_x) || !UsableFactor(callbacks->twips_per_pixel_y)) {
    Fail(com::E_INVALIDARG);
  }
  callbacks_ = *callbacks;
}

void HostAdapter::PresentChanged(const DisplayView& display, const DisplayArea& changed) {
  (void)changed;  // the C callback is given the whole image
  if (!has_present() || Abandoned()) return;
  const com::KestrixImage image{display.width, display.height, static_cast<std::int32_t>(display.stride),
                                display.pixels};
  const CallScope scope(CallScope::Kind::Callback);
  // The callback may replace the callbacks (SetHost) while it runs.
  const com::KestrixHostCallbacks callbacks = *callbacks_;
  callbacks.present(callbacks.user, &image);
}

void HostAdapter::ExtentChanged(double width_twips, double height_twips) {
  if (!callbacks_ || !callbacks_->extent_changed || Abandoned()) return;
  const CallScope scope(CallScope::Kind::Callback);
  const com::KestrixHostCallbacks callbacks = *callbacks_;
  callbacks.extent_changed(callbacks.user, width_twips, height_twips);
}

void HostAdapter::MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
  if (Abandoned()) return;
  const CallScope scope(CallScope::Kind::Callback);
  if (callbacks_ && callbacks_->mouse_up) {
    std::int16_t button_copy = button;
    std::int16_t shift_copy = shift;
    float x_copy = x;
    float y_copy = y;
    const com::KestrixHostCallbacks callbacks = *callbacks_;
    callbacks.mouse_up(callbacks.user, &button_copy, &shift_copy, &x_copy, &y_copy);
  }
  // The callback may have let the control go, so both flags are tested again before the sinks are
  // called.
  if (!detached_ && !Abandoned()) events_.RaiseMouseUp(button, shift, x, y);
}

double HostAdapter::TwipsPerPixelX() const {
  return callbacks_ && callbacks_->twips_per_pixel_x > 0 ? callbacks_->twips_per_pixel_x : kDefaultTwipsPerPixel;
}

double HostAdapter::TwipsPerPixelY() const {
  return callbacks_ && callbacks_->twips_per_pixel_y > 0 ? callbacks_->twips_per_pixel_y : kDefaultTwipsPerPixel;
}

}  // namespace velmora::server
