// The one place where the GTK widget meets the library's host interface: the
// link the control presents through (its display kept as a GdkTexture's
// pixels) and the thread's event loop. Everything else in the widget uses
// Kestrix's members only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "control/Kestrix.h"

namespace velmora::gtk {

// The control's host: keeps an opaque RGBA copy of the display, brought up to
// date from the changed rectangle of every present.
class DisplayLink : public HostLink {
 public:
  std::function<void()> presented;
  std::function<void()> extent_changed;
  std::function<void(int button, int shift, float x, float y)> mouse_up;

  // The display as a texture (a new reference), or null while it is empty.
  GdkTexture* Texture();
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  void PresentChanged(const DisplayView& display, const DisplayArea& changed) override;
  void ExtentChanged(double width_twips, double height_twips) override;
  void MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) override;

 private:
  std::vector<std::uint32_t> rgba_;  // R, G, B, 255 in memory
  int width_ = 0;
  int height_ = 0;
  struct TextureUnref {
    void operator()(GdkTexture* texture) const noexcept { g_object_unref(texture); }
  };
  std::unique_ptr<GdkTexture, TextureUnref> texture_;  // of rgba_ as it stands; null once stale
};

// Runs the thread's due ticks whenever its tick descriptor is readable, for
// as long as any widget holds it; one GLib source a thread, shared.
class LoopWatch;
std::shared_ptr<LoopWatch> WatchThisThreadsLoop();

}  // namespace velmora::gtk
