// The GTK widget's link to the control, and its watch on the event loop.
#include "DisplayAdapter.h"

#include <glib-unix.h>

#include "SharedPerThread.h"
#include "platform/EventLoop.h"

namespace velmora::gtk {

// Turns the control's presents into pixels GTK can draw: a present copies its changed rectangle
// into an RGBA buffer and drops the cached texture, and the next request for a texture builds one
// from the buffer. The control's other events go on to whichever callbacks are set. A separate
// GLib source, shared by the widgets of a thread, runs the event loop's due work.
void DisplayLink::PresentChanged(const DisplayView& display, const DisplayArea& changed) {
  DisplayArea area = changed;
  // At a new size the old rows no longer line up, so the buffer starts again and the whole display
  // is copied, whatever rectangle came in.
  if (display.width != width_ || display.height != height_) {
    width_ = display.width;
    height_ = display.height;
    rgba_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    area = {0, 0, width_, height_};
  }
  // 0x00BBGGRR is R, G, B, 0 in memory: only the last byte (alpha) is set.
  for (int y = area.top; y < area.bottom; ++y) {
    const Color* from = display.row(y);
    std::uint32_t* to = rgba_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = area.left; x < area.right; ++x) to[x] = from[x] | 0xFF000000u;
  }
  // An empty rectangle changed no pixel, so the cached texture still holds.
  if (!area.empty()) texture_.reset();
  if (presented) presented();
}

GdkTexture* DisplayLink::Texture() {
  if (width_ <= 0 || height_ <= 0) return nullptr;
  if (!texture_) {
    // g_bytes_new copies the pixels, so later presents can write to the buffer while GTK still
    // draws from this texture.
    GBytes* bytes = g_bytes_new(rgba_.data(), rgba_.size() * sizeof(std::uint32_t));
    texture_.reset(gdk_memory_texture_new(width_, height_, GDK_MEMORY_R8G8B8A8, bytes,
                                          static_cast<gsize>(width_) * sizeof(std::uint32_t)));
    g_bytes_unref(bytes);
  }
  return GDK_TEXTURE(g_object_ref(texture_.get()));
}

void DisplayLink::ExtentChanged(double, double) {
  if (extent_changed) extent_changed();
}

void DisplayLink::MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
  if (mouse_up) mouse_up(button, shift, x, y);
}

class LoopWatch {
 public:
  LoopWatch()
      : source_(g_unix_fd_add(EventLoop::ForThisThread().TickDescriptor(), G_IO_IN,
                              [](int, GIOCondition, gpointer) -> gboolean {
                                EventLoop::ForThisThread().RunDue();
                                return G_SOURCE_CONTINUE;
                              },
                              nullptr)) {}
  ~LoopWatch() { g_source_remove(source_); }
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

 private:
  guint source_;
};

std::shared_ptr<LoopWatch> WatchThisThreadsLoop() { return SharedPerThread<LoopWatch>(); }

}  // namespace velmora::gtk
