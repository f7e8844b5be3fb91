// The control's link to its host when the host sites it through
// IKestrixSite: the host's C callbacks for the display and the extent, its
// twips factors, and the MouseUp event raised to the advised sinks.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/HostLink.h"
#include "server/EventConnectionPoint.h"
#include "server/KestrixInterfaces.h"

namespace velmora::server {

class HostAdapter final : public velmora::HostLink {
 public:
  // `events` outlives the adapter.
  explicit HostAdapter(EventConnectionPoint& events) noexcept : events_(events) {}

  // Copies the callbacks (null clears them). Throws HresultError E_INVALIDARG
  // for a struct that is too small or twips factors that are not positive.
  void SetCallbacks(const com::KestrixHostCallbacks* callbacks);
  bool has_present() const noexcept { return callbacks_ && callbacks_->present; }
  // No callbacks and no events from now on: the control's host let it go.
  void Detach() noexcept {
    callbacks_.reset();
    detached_ = true;
  }
  // The last reference went on another thread: from now on no callback and
  // no event starts. Any thread; Detach follows on the owner's.
  void Abandon() noexcept { abandoned_.store(true, std::memory_order_release); }

  // Hands `display` to the present callback.
  void PresentChanged(const DisplayView& display, const DisplayArea& changed) override;
  bool TakesDisplay() const override { return has_present() && !Abandoned(); }
  void ExtentChanged(double width_twips, double height_twips) override;
  void MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) override;
  double TwipsPerPixelX() const override;
  double TwipsPerPixelY() const override;

 private:
  bool Abandoned() const noexcept { return abandoned_.load(std::memory_order_acquire); }

  EventConnectionPoint& events_;
  std::optional<com::KestrixHostCallbacks> callbacks_;
  bool detached_ = false;
  std::atomic<bool> abandoned_{false};
};

}  // namespace velmora::server
