// The host link behind IKestrixSite.
#include "server/HostAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "server/Boundary.h"
#include "server/ServerState.h"

namespace velmora::server {
namespace {

constexpr double kDefaultTwipsPerPixel = 15.0;

bool UsableFactor(double factor) { return factor == 0 || (std::isfinite(factor) && factor > 0); }

}  // namespace

void HostAdapter::SetCallbacks(const com::KestrixHostCallbacks* callbacks) {
  if (detached_) return;
  if (!callbacks) {
    callbacks_.reset();
    return;
  }
  if (callbacks->struct_size < sizeof(com::KestrixHostCallbacks)) Fail(com::E_INVALIDARG);
  if (!UsableFactor(callbacks->twips_per_pixel_x) || !UsableFactor(callbacks->twips_per_pixel_y)) {
    Fail(com::E_INVALIDARG);
  }
  callbacks_ = *callbacks;
}

void HostAdapter::PresentImage(const Bitmap& display, const pixels::Area& changed) {
  if (!has_present()) {
    copy_.MarkStale();  // this change is not in the copy
    return;
  }
  copy_.Update(display, changed);
  const com::KestrixImage image{copy_.width(), copy_.height(), copy_.width(), copy_.pixels().data()};
  const CallScope scope(CallScope::Kind::Callback);
  callbacks_->present(callbacks_->user, &image);
}

void HostAdapter::PresentChanged(const Bitmap& display, const pixels::Area& changed) {
  PresentImage(display, changed);
}

void HostAdapter::ExtentChanged(double width_twips, double height_twips) {
  if (!callbacks_ || !callbacks_->extent_changed) return;
  const CallScope scope(CallScope::Kind::Callback);
  callbacks_->extent_changed(callbacks_->user, width_twips, height_twips);
}

void HostAdapter::MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
  const CallScope scope(CallScope::Kind::Callback);
  if (callbacks_ && callbacks_->mouse_up) {
    std::int16_t button_copy = button;
    std::int16_t shift_copy = shift;
    float x_copy = x;
    float y_copy = y;
    callbacks_->mouse_up(callbacks_->user, &button_copy, &shift_copy, &x_copy, &y_copy);
  }
  if (!detached_) events_.RaiseMouseUp(button, shift, x, y);
}

double HostAdapter::TwipsPerPixelX() const {
  return callbacks_ && callbacks_->twips_per_pixel_x > 0 ? callbacks_->twips_per_pixel_x : kDefaultTwipsPerPixel;
}

double HostAdapter::TwipsPerPixelY() const {
  return callbacks_ && callbacks_->twips_per_pixel_y > 0 ? callbacks_->twips_per_pixel_y : kDefaultTwipsPerPixel;
}

}  // namespace velmora::server
