// The GTK widget: the control's members as C functions and GObject
// properties, the snapshot, button releases and the frame timer on the GLib
// main loop.
#include "gtk/kestrix-widget.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "DisplayAdapter.h"

namespace {

// Wraps the control in a GTK 4 widget with a C interface. GTK calls in through the class's virtual
// functions and a click gesture, and C callers through the exported functions; calls that report a
// GError run inside Guarded, which turns exceptions into one. The control answers through the
// link's callbacks, which queue a redraw or resize, notify properties and emit signals. The
// per-widget state sits in one C++ object that init builds and finalize destroys by hand, as
// GObject runs no constructors or destructors on an instance.
struct Impl {
  velmora::gtk::DisplayLink link;
  // The control keeps a pointer to link, so link has to be declared first: it is then built before
  // the control and destroyed after it.
  velmora::Kestrix control{&link};
  // Held as long as the widget lives, so that the thread's due ticks keep running; the GLib source
  // goes with its last holder.
  std::shared_ptr<velmora::gtk::LoopWatch> loop_watch = velmora::gtk::WatchThisThreadsLoop();
  // The frame last announced by frame-shown, so that presenting the same frame again emits
  // nothing; 0 means none since the last load.
  int shown_frame = 0;
  std::string file_name;
  // Tells a load from a file apart from a load from memory or no load yet, for which the name
  // reads as null and not as an empty string.
  bool has_file = false;
};

enum { kMouseUp, kFrameShown, kFinished, kSignalCount };
guint g_signals[kSignalCount];

// GObject property ids start at 1, so kPropZero fills slot 0; the others double as indexes into
// g_properties.
enum { kPropZero, kPropFileName, kPropTimerStatus, kPropFrameCount, kPropCurrentFrameNumber, kPropBackColor, kPropCount };
GParamSpec* g_properties[kPropCount];

}  // namespace

struct _VelmoraKestrixWidget {
  GtkWidget parent_instance;
  std::unique_ptr<Impl> impl;  // made in init, gone in finalize
};

G_DEFINE_FINAL_TYPE(VelmoraKestrixWidget, velmora_kestrix_widget, GTK_TYPE_WIDGET)

GQuark velmora_kestrix_error_quark(void) { return g_quark_from_static_string("velmora-kestrix-error-quark"); }

namespace {

// Runs one member of the control; a failure becomes a GError.
template <typename Call>
gboolean Guarded(GError** error, Call call) {
  // A C++ exception must not unwind through GTK's C frames or into a C caller. Just these two
  // types are caught, so a member that throws another type needs a handler here.
  try {
    call();
    return TRUE;
  } catch (const velmora::Error& failure) {
    // The control's own error number becomes the GError code. With a null error nothing is stored,
    // and the caller still gets FALSE.
    g_set_error_literal(error, VELMORA_KESTRIX_ERROR, failure.number(), failure.text().c_str());
  } catch (const std::bad_alloc&) {
    g_set_error_literal(error, VELMORA_KESTRIX_ERROR, static_cast<int>(velmora::ErrorCode::OutOfMemory),
                        "Out of memory");
  }
  return FALSE;
}

// Dereferences without a check, so it holds only between init and finalize.
Impl& ImplOf(VelmoraKestrixWidget* self) { return *self->impl; }

// Rounds to the nearest pixel and never goes below 0, as GTK takes no negative size: 39.5 gives
// 40, and -3.2 gives 0.
int PixelsOf(double value) { return std::max(0, static_cast<int>(std::lround(value))); }

void OnReleased(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
  auto* self = VELMORA_KESTRIX_WIDGET(data);
  int button = 0;
  // GDK numbers the middle button 2 and the right one 3, while the control wants bits: right is 2
  // and middle is 4. Another button, such as a side button, goes on as 0.
  switch (gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))) {
    case GDK_BUTTON_PRIMARY: button = 1; break;
    case GDK_BUTTON_SECONDARY: button = 2; break;
    case GDK_BUTTON_MIDDLE: button = 4; break;
    default: break;
  }
  const GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
  // The bits add up: Shift with Alt gives 1 | 4 = 5.
  int shift = 0;
  if (state & GDK_SHIFT_MASK) shift |= 1;
  if (state & GDK_CONTROL_MASK) shift |= 2;
  if (state & GDK_ALT_MASK) shift |= 4;
  // Whole display pixels under the pointer, as the control counts them.
  Guarded(nullptr, [&] {
    // floor differs from a plain cast left of or above the widget: a release at x = -0.4 becomes
    // -1, outside the display, where a cast would give pixel 0. The null error drops a failure,
    // since a gesture handler has no caller to hand it to.
    ImplOf(self).control.HostMouseUp(static_cast<std::int16_t>(button), static_cast<std::int16_t>(shift),
                                     static_cast<float>(std::floor(x)), static_cast<float>(std::floor(y)));
  });
}

// Draws the texture from the top left corner at the display's own size, whatever space GTK
// allocated, so a larger allocation does not stretch the image.
void Snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  Impl& impl = ImplOf(VELMORA_KESTRIX_WIDGET(widget));
  GdkTexture* texture = impl.link.Texture();
  // The display is still empty, so the widget draws nothing.
  if (!texture) return;
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(impl.link.width()),
                                                    static_cast<float>(impl.link.height()));
  gtk_snapshot_append_texture(snapshot, texture, &bounds);
  // The snapshot holds its own reference by now; this gives back the one Texture() returned.
  g_object_unref(texture);
}

void Measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minimum_baseline,
             int* natural_baseline) {
  const velmora::Kestrix& control = ImplOf(VELMORA_KESTRIX_WIDGET(widget)).control;
  // Minimum and natural size are the same, so GTK is never told that the image may shrink. The
  // size given for the other direction is ignored, as neither side depends on the other, and -1
  // means there is no baseline.
  const int size = PixelsOf(orientation == GTK_ORIENTATION_HORIZONTAL ? control.ScaleWidth() : control.ScaleHeight());
  *minimum = size;
  *natural = size;
  *minimum_baseline = -1;
  *natural_baseline = -1;
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = VELMORA_KESTRIX_WIDGET(object);
  switch (id) {
    // g_value_set_string copies the text, so the value outlives a later load that replaces the
    // name.
    case kPropFileName: g_value_set_string(value, velmora_kestrix_widget_get_file_name(self)); break;
    case kPropTimerStatus: g_value_set_boolean(value, velmora_kestrix_widget_get_timer_status(self)); break;
    case kPropFrameCount: g_value_set_int(value, velmora_kestrix_widget_get_frame_count(self)); break;
    case kPropCurrentFrameNumber: g_value_set_int(value, velmora_kestrix_widget_get_current_frame_number(self)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = VELMORA_KESTRIX_WIDGET(object);
  switch (id) {
    case kPropBackColor: {
      const auto* color = static_cast<const GdkRGBA*>(g_value_get_boxed(value));
      // A null colour leaves the present one in place. Setting a property has no GError to fill,
      // so a failure stays silent here; callers who need it use the C function.
      if (color) velmora_kestrix_widget_set_back_color(self, color, nullptr);
      break;
    }
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void Finalize(GObject* object) {
  auto* self = VELMORA_KESTRIX_WIDGET(object);
  // The control may present while it goes: nothing is drawn any more.
  self->impl->link.presented = nullptr;
  self->impl->link.extent_changed = nullptr;
  self->impl->link.mouse_up = nullptr;
  self->impl->control.OnFinished(nullptr);
  using Owner = std::unique_ptr<Impl>;
  // Placement new made this member, so its destructor has to be called by hand, and before the
  // parent's finalize runs. The alias gives the destructor call a plain type name.
  self->impl.~Owner();
  G_OBJECT_CLASS(velmora_kestrix_widget_parent_class)->finalize(object);
}

}  // namespace

static void velmora_kestrix_widget_class_init(VelmoraKestrixWidgetClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = Finalize;
  object_class->get_property = GetProperty;
  object_class->set_property = SetProperty;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->snapshot = Snapshot;
  widget_class->measure = Measure;

  // With static strings GObject keeps the pointers without copying, so names and descriptions must
  // be literals. Changes to these properties are announced by hand, from the loads, Command and
  // the callbacks set in init.
  const auto read_only = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY);
  g_properties[kPropFileName] = g_param_spec_string("file-name", nullptr, "The file of the last load", nullptr, read_only);
  g_properties[kPropTimerStatus] =
      g_param_spec_boolean("timer-status", nullptr, "Whether the frame timer runs", FALSE, read_only);
  g_properties[kPropFrameCount] =
      g_param_spec_int("frame-count", nullptr, "Frames of the loaded file", 0, G_MAXINT, 0, read_only);
  g_properties[kPropCurrentFrameNumber] =
      g_param_spec_int("current-frame-number", nullptr, "The frame on show", 0, G_MAXINT, 0, read_only);
  // Write-only: GetProperty has no case for it, and a write ends in the same setter that C callers
  // use.
  g_properties[kPropBackColor] = g_param_spec_boxed(
      "back-color", nullptr, "The colour behind the image", GDK_TYPE_RGBA,
      static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(object_class, kPropCount, g_properties);

  /**
   * VelmoraKestrixWidget::mouse-up:
   * @self: the widget
   * @button: button bits: 1 left, 2 right, 4 middle
   * @shift: shift bits: 1 Shift, 2 Ctrl, 4 Alt
   * @x: the display pixel
   * @y: the display pixel
   *
   * The control's MouseUp event.
   */
  g_signals[kMouseUp] = g_signal_new("mouse-up", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                     nullptr, G_TYPE_NONE, 4, G_TYPE_INT, G_TYPE_INT, G_TYPE_FLOAT, G_TYPE_FLOAT);
  /**
   * VelmoraKestrixWidget::frame-shown:
   * @self: the widget
   * @frame: the frame now on show
   */
  /**
   * VelmoraKestrixWidget::finished:
   * @self: the widget
   *
   * The last cycle the file's loop count asks for ended (honour-loop-count).
   */
  g_signals[kFinished] = g_signal_new("finished", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                      nullptr, G_TYPE_NONE, 0);
  // The argument is never 0, because the presented callback filters out presents without a current
  // frame.
  g_signals[kFrameShown] = g_signal_new("frame-shown", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                        nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
}

static void velmora_kestrix_widget_init(VelmoraKestrixWidget* self) {
  // No constructor has run on the instance memory, so the pointer is constructed in place; an
  // assignment would treat raw memory as a live object.
  new (&self->impl) std::unique_ptr<Impl>(std::make_unique<Impl>());
  Impl& impl = *self->impl;
  // The callbacks capture a bare self and take no reference, which would keep the widget alive for
  // ever. Finalize therefore clears them before the control goes.
  impl.link.presented = [self] {
    gtk_widget_queue_draw(GTK_WIDGET(self));
    const int frame = self->impl->control.CurrentFrameNumber();
    // Only a change of frame is announced, so a file with a single frame announces it once per
    // load. The number is stored before the signal goes out, so that a handler which causes
    // another present does not get the same frame twice.
    if (frame != 0 && frame != self->impl->shown_frame) {
      self->impl->shown_frame = frame;
      g_object_notify_by_pspec(G_OBJECT(self), g_properties[kPropCurrentFrameNumber]);
      g_signal_emit(self, g_signals[kFrameShown], 0, frame);
    }
  };
  impl.link.extent_changed = [self] { gtk_widget_queue_resize(GTK_WIDGET(self)); };
  impl.link.mouse_up = [self](int button, int shift, float x, float y) {
    g_signal_emit(self, g_signals[kMouseUp], 0, button, shift, x, y);
  };
  // Playback can end by itself, with no command to notify the timer status, so it is notified
  // here, ahead of the signal.
  impl.control.OnFinished([self] {
    g_object_notify_by_pspec(G_OBJECT(self), g_properties[kPropTimerStatus]);
    g_signal_emit(self, g_signals[kFinished], 0);
  });
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);  // every button
  g_signal_connect(click, "released", G_CALLBACK(OnReleased), self);
  // The widget takes over the gesture's reference, so nothing has to be released here.
  gtk_widget_add_controller(GTK_WIDGET(self), GTK_EVENT_CONTROLLER(click));
}

GtkWidget* velmora_kestrix_widget_new(void) {
  return GTK_WIDGET(g_object_new(VELMORA_TYPE_KESTRIX_WIDGET, nullptr));
}

gboolean velmora_kestrix_widget_load_file(VelmoraKestrixWidget* self, const char* file_name, gboolean do_not_start,
                                          GError** error) {
  // A failed check logs a critical message and returns FALSE without filling error, so FALSE alone
  // does not mean that error is set.
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self) && file_name, FALSE);
  Impl& impl = ImplOf(self);
  // Set before the control is called, since a present during the load already compares against
  // shown_frame: reset to 0, it lets frame 1 of the new file be announced even if the old file
  // stood on frame 1.
  impl.file_name = file_name;
  impl.has_file = true;
  impl.shown_frame = 0;
  // TRUE says only that the control did not throw; what the load found is asked with
  // get_last_load.
  const gboolean loaded = Guarded(error, [&] { impl.control.LoadFile(file_name, do_not_start); });
  // Notified after a failure too, because the file name has changed by then in either case.
  for (int id : {kPropFileName, kPropFrameCount, kPropTimerStatus}) g_object_notify_by_pspec(G_OBJECT(self), g_properties[id]);
  return loaded;
}

namespace {

// A playback command, then the timer status may have changed.
template <typename Call>
gboolean Command(VelmoraKestrixWidget* self, GError** error, Call call) {
  // The notification goes out even when the call failed or left the timer as it was, so a listener
  // has to read the property and not assume that it flipped.
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), FALSE);
  const gboolean done = Guarded(error, [&] { call(ImplOf(self).control); });
  g_object_notify_by_pspec(G_OBJECT(self), g_properties[kPropTimerStatus]);
  return done;
}

}  // namespace

gboolean velmora_kestrix_widget_copy_trans_image(VelmoraKestrixWidget* self, GError** error) {
  return Command(self, error, [](velmora::Kestrix& control) { control.CopyTransImage(); });
}
gboolean velmora_kestrix_widget_stop_animate(VelmoraKestrixWidget* self, gboolean stop_at_first_frame,
                                             gboolean stop_at_once, GError** error) {
  // The lambda can refer to the arguments because Command runs it before returning and does not
  // store it.
  return Command(self, error, [&](velmora::Kestrix& control) { control.StopAnimate(stop_at_first_frame, stop_at_once); });
}
gboolean velmora_kestrix_widget_restart_animate(VelmoraKestrixWidget* self, GError** error) {
  return Command(self, error, [](velmora::Kestrix& control) { control.RestartAnimate(); });
}
gboolean velmora_kestrix_widget_next_frame(VelmoraKestrixWidget* self, GError** error) {
  return Command(self, error, [](velmora::Kestrix& control) { control.NextFrame(); });
}
gboolean velmora_kestrix_widget_finish_cycle_fast(VelmoraKestrixWidget* self, GError** error) {
  return Command(self, error, [](velmora::Kestrix& control) { control.FinishCycleFast(); });
}
gboolean velmora_kestrix_widget_set_back_color(VelmoraKestrixWidget* self, const GdkRGBA* color, GError** error) {
  g_return_val_if_fail(color, FALSE);
  // Takes a channel from 0..1 to 0..255: 0.5 gives 127.5, rounded to 128, and 1.2 is clamped to
  // 255, where the cast to 8 bits would otherwise wrap. Alpha is not used.
  const auto channel = [](float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
  };
  return Command(self, error, [&](velmora::Kestrix& control) {
    control.BackColor(velmora::Rgb(channel(color->red), channel(color->green), channel(color->blue)));
  });
}

gboolean velmora_kestrix_widget_get_timer_status(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), FALSE);
  return ImplOf(self).control.TimerStatus();
}
int velmora_kestrix_widget_get_frame_count(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.FrameCount();
}
int velmora_kestrix_widget_get_current_frame_number(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.CurrentFrameNumber();
}
int velmora_kestrix_widget_get_logical_width(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.LogicalWidth();
}
int velmora_kestrix_widget_get_logical_height(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.LogicalHeight();
}
const char* velmora_kestrix_widget_get_file_name(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), nullptr);
  // The pointer belongs to the widget and holds until the next load or the widget's end; a caller
  // that needs it longer copies it.
  return ImplOf(self).has_file ? ImplOf(self).file_name.c_str() : nullptr;
}
gboolean velmora_kestrix_widget_get_frame(VelmoraKestrixWidget* self, int n, int* delay_ms, int* disposal,
                                          double* left, double* top, double* width, double* height, GError** error) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), FALSE);
  return Guarded(error, [&] {
    // The frame is fetched before anything is written, so when n is refused the caller's variables
    // keep their values. Each output may be null if it is not wanted.
    const velmora::Kestrix::FrameInfo info = ImplOf(self).control.Frame(n);
    if (delay_ms) *delay_ms = info.delay_ms;
    if (disposal) *disposal = info.disposal;
    if (left) *left = info.left;
    if (top) *top = info.top;
    if (width) *width = info.width;
    if (height) *height = info.height;
  });
}
gboolean velmora_kestrix_widget_set_extent(VelmoraKestrixWidget* self, double width_twips, double height_twips,
                                           GError** error) {
  // No resize is queued here: that is left to the link's extent_changed callback.
  return Command(self, error, [&](velmora::Kestrix& control) { control.SetExtent(width_twips, height_twips); });
}
double velmora_kestrix_widget_get_extent_width(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.ExtentWidthTwips();
}
double velmora_kestrix_widget_get_extent_height(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.ExtentHeightTwips();
}
// Measure rounds this value to whole pixels for the width it asks of GTK.
double velmora_kestrix_widget_get_scale_width(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.ScaleWidth();
}
double velmora_kestrix_widget_get_scale_height(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 0);
  return ImplOf(self).control.ScaleHeight();
}

gboolean velmora_kestrix_widget_load_data(VelmoraKestrixWidget* self, const guint8* data, gsize size,
                                          gboolean do_not_start, GError** error) {
  // Null data passes only with size 0, so an empty buffer reaches the control as an empty load and
  // is not rejected here.
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self) && (data || size == 0), FALSE);
  Impl& impl = ImplOf(self);
  // Data from memory has no name, so the old one is dropped and file-name reads as null, even if
  // the load then fails.
  impl.file_name.clear();
  impl.has_file = false;
  impl.shown_frame = 0;
  const gboolean loaded = Guarded(error, [&] { impl.control.LoadData({data, size}, do_not_start); });
  for (int id : {kPropFileName, kPropFrameCount, kPropTimerStatus}) g_object_notify_by_pspec(G_OBJECT(self), g_properties[id]);
  return loaded;
}

// get_last_load casts one enum to the other, so their values have to agree; the build stops if
// either of these two drifts.
static_assert(VELMORA_LOAD_NO_IMAGE == static_cast<int>(velmora::Kestrix::LoadOutcome::Kind::NoImage) &&
              VELMORA_LOAD_FRAMES == static_cast<int>(velmora::Kestrix::LoadOutcome::Kind::Frames));

VelmoraLoadResult velmora_kestrix_widget_get_last_load(VelmoraKestrixWidget* self, const char** reason) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), VELMORA_LOAD_NOTHING);
  const velmora::Kestrix::LoadOutcome& outcome = ImplOf(self).control.LastLoad();
  // The text belongs to the control's record of the load: the caller must not free it, and copies
  // it to keep it past the next load.
  if (reason) *reason = outcome.reason.c_str();
  return static_cast<VelmoraLoadResult>(outcome.kind);
}
void velmora_kestrix_widget_set_browser_timing(VelmoraKestrixWidget* self, gboolean on) {
  g_return_if_fail(VELMORA_IS_KESTRIX_WIDGET(self));
  ImplOf(self).control.BrowserTiming(on);
}
gboolean velmora_kestrix_widget_get_browser_timing(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), FALSE);
  return ImplOf(self).control.BrowserTiming();
}
void velmora_kestrix_widget_set_honour_loop_count(VelmoraKestrixWidget* self, gboolean on) {
  g_return_if_fail(VELMORA_IS_KESTRIX_WIDGET(self));
  ImplOf(self).control.HonourLoopCount(on);
}
gboolean velmora_kestrix_widget_get_honour_loop_count(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), FALSE);
  return ImplOf(self).control.HonourLoopCount();
}
int velmora_kestrix_widget_get_loop_count(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), -1);
  // -1 stands for a control that reports no loop count, which keeps it apart from a count of 0; a
  // failed widget check gives -1 as well.
  return ImplOf(self).control.LoopCount().value_or(-1);
}
gboolean velmora_kestrix_widget_set_speed(VelmoraKestrixWidget* self, double factor, GError** error) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), FALSE);
  // Uses Guarded and not Command, so a change of speed sends no timer-status notification. A
  // refused factor, such as 0, returns FALSE with the control's error number, 380.
  return Guarded(error, [&] { ImplOf(self).control.Speed(factor); });
}
double velmora_kestrix_widget_get_speed(VelmoraKestrixWidget* self) {
  g_return_val_if_fail(VELMORA_IS_KESTRIX_WIDGET(self), 1.0);
  return ImplOf(self).control.Speed();
}
