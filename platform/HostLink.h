// What a host supplies to a control it sites: where the display goes on every
// Refresh, where the control's extent and its events are reported, and the
// screen's twips-per-pixel factors. Every member has a harmless default, so an
// unsited control (one made through the class factory before a host sited it)
// works as a hidden control would.
#pragma once

#include <cstdint>

#include "platform/DisplayView.h"
#include "platform/Export.h"

namespace velmora {

class VELMORA_API HostLink {
 public:
  virtual ~HostLink() = default;

  // The finished display image, on every Refresh of the display surface.
  virtual void Present(const DisplayView& display) { (void)display; }
  // The same, with the rectangle that holds every pixel changed since this
  // host's previous Present (the whole display the first time, after the
  // host is sited and after the display is resized; empty when nothing
  // changed). A host that paints from the view repaints only that
  // rectangle. By default it calls Present(display).
  virtual void PresentChanged(const DisplayView& display, const DisplayArea& changed) {
    (void)changed;
    Present(display);
  }
  // False while the host shows nothing (it has nowhere to put the display):
  // the control then presents nothing and keeps no copy for it; the first
  // present after it turns true reports the whole display as changed.
  virtual bool TakesDisplay() const { return true; }
  // The control's extent changed (in twips); sent after the control resized
  // its display to it.
  virtual void ExtentChanged(double width_twips, double height_twips) {
    (void)width_twips;
    (void)height_twips;
  }
  // The MouseUp event. The arguments are the control's own copies: what the
  // host writes into them has no effect on the control.
  virtual void MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
    (void)button;
    (void)shift;
    (void)x;
    (void)y;
  }

  // Screen metrics.
  virtual double TwipsPerPixelX() const { return 15.0; }
  virtual double TwipsPerPixelY() const { return 15.0; }
};

}  // namespace velmora
