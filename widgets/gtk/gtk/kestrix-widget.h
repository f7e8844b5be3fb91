/* VelmoraKestrixWidget: the Kestrix control as a GTK 4 widget. It paints the
 * control's display (one widget pixel per display pixel), reports button
 * releases as the control's MouseUp event ("mouse-up"), emits "frame-shown"
 * for every frame and runs the control's frame timer from the GLib main loop.
 * Every member of the control is a C function here; those that can fail
 * return FALSE and set a GError in VELMORA_KESTRIX_ERROR, whose code is the
 * control's error number.
 *
 * Include "gtk/kestrix-widget.h" and link velmora-gtk (pkg-config
 * velmora-gtk, CMake Velmora::gtk). */
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#if defined(VELMORA_GTK_BUILDING)
#define VELMORA_GTK_API __attribute__((visibility("default")))
#else
#define VELMORA_GTK_API
#endif

#define VELMORA_TYPE_KESTRIX_WIDGET (velmora_kestrix_widget_get_type())
VELMORA_GTK_API
G_DECLARE_FINAL_TYPE(VelmoraKestrixWidget, velmora_kestrix_widget, VELMORA, KESTRIX_WIDGET, GtkWidget)

#define VELMORA_KESTRIX_ERROR (velmora_kestrix_error_quark())
VELMORA_GTK_API GQuark velmora_kestrix_error_quark(void);

/**
 * velmora_kestrix_widget_new:
 *
 * Returns: (transfer floating): a new control with no file loaded.
 */
VELMORA_GTK_API GtkWidget* velmora_kestrix_widget_new(void);

/**
 * velmora_kestrix_widget_load_file:
 * @self: the widget
 * @file_name: (type filename): the GIF file
 * @do_not_start: show frame 1 stopped instead of playing
 * @error: a #GError, or %NULL
 *
 * Loads a GIF file and starts it, or shows its first frame.
 *
 * Returns: whether it loaded without a failure.
 */
VELMORA_GTK_API gboolean velmora_kestrix_widget_load_file(VelmoraKestrixWidget* self, const char* file_name,
                                                          gboolean do_not_start, GError** error);
/** velmora_kestrix_widget_copy_trans_image: composites the frame in the current slot. Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_copy_trans_image(VelmoraKestrixWidget* self, GError** error);
/** velmora_kestrix_widget_stop_animate: stops now, at once on frame 1, or on frame 1 at the cycle's end. Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_stop_animate(VelmoraKestrixWidget* self, gboolean stop_at_first_frame,
                                                             gboolean stop_at_once, GError** error);
/** velmora_kestrix_widget_restart_animate: runs the frame timer again. Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_restart_animate(VelmoraKestrixWidget* self, GError** error);
/** velmora_kestrix_widget_next_frame: shows the next frame. Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_next_frame(VelmoraKestrixWidget* self, GError** error);
/** velmora_kestrix_widget_finish_cycle_fast: runs to the cycle's end fast, then stops on frame 1. Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_finish_cycle_fast(VelmoraKestrixWidget* self, GError** error);
/**
 * velmora_kestrix_widget_set_back_color:
 * @self: the widget
 * @color: the colour behind the image (alpha ignored)
 * @error: a #GError, or %NULL
 *
 * Returns: success.
 */
VELMORA_GTK_API gboolean velmora_kestrix_widget_set_back_color(VelmoraKestrixWidget* self, const GdkRGBA* color,
                                                               GError** error);
/** velmora_kestrix_widget_get_timer_status: Returns: whether the frame timer runs. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_get_timer_status(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_frame_count: Returns: the frames of the loaded file. */
VELMORA_GTK_API int velmora_kestrix_widget_get_frame_count(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_current_frame_number: Returns: the frame on show, 0 before the first. */
VELMORA_GTK_API int velmora_kestrix_widget_get_current_frame_number(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_logical_width: Returns: the file's logical screen width. */
VELMORA_GTK_API int velmora_kestrix_widget_get_logical_width(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_logical_height: Returns: the file's logical screen height. */
VELMORA_GTK_API int velmora_kestrix_widget_get_logical_height(VelmoraKestrixWidget* self);
/**
 * velmora_kestrix_widget_get_file_name:
 * @self: the widget
 *
 * Returns: (nullable): the file of the last load.
 */
VELMORA_GTK_API const char* velmora_kestrix_widget_get_file_name(VelmoraKestrixWidget* self);
/**
 * velmora_kestrix_widget_get_frame:
 * @self: the widget
 * @n: the frame, 1 .. the frame count
 * @delay_ms: (out) (optional): the frame's delay
 * @disposal: (out) (optional): its disposal
 * @left: (out) (optional): where it stands
 * @top: (out) (optional): where it stands
 * @width: (out) (optional): its size
 * @height: (out) (optional): its size
 * @error: a #GError, or %NULL
 *
 * Returns: whether frame @n exists.
 */
VELMORA_GTK_API gboolean velmora_kestrix_widget_get_frame(VelmoraKestrixWidget* self, int n, int* delay_ms,
                                                          int* disposal, double* left, double* top, double* width,
                                                          double* height, GError** error);
/** velmora_kestrix_widget_set_extent: the control's extent in twips (15 a pixel). Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_set_extent(VelmoraKestrixWidget* self, double width_twips,
                                                           double height_twips, GError** error);
/** velmora_kestrix_widget_get_extent_width: Returns: the extent's width in twips. */
VELMORA_GTK_API double velmora_kestrix_widget_get_extent_width(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_extent_height: Returns: the extent's height in twips. */
VELMORA_GTK_API double velmora_kestrix_widget_get_extent_height(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_scale_width: Returns: the inner width in pixels. */
VELMORA_GTK_API double velmora_kestrix_widget_get_scale_width(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_scale_height: Returns: the inner height in pixels. */
VELMORA_GTK_API double velmora_kestrix_widget_get_scale_height(VelmoraKestrixWidget* self);

/* What a GdkPixbufAnimation user expects; all off by default. */

/**
 * VelmoraLoadResult:
 * @VELMORA_LOAD_NOTHING: no load yet, or an empty file name
 * @VELMORA_LOAD_FRAMES: the file gave frames
 * @VELMORA_LOAD_NOT_FOUND: no such file
 * @VELMORA_LOAD_NOT_READABLE: the file could not be read (see the reason)
 * @VELMORA_LOAD_NOT_A_GIF: the data does not start like a GIF
 * @VELMORA_LOAD_NO_IMAGE: a GIF without a frame that shows
 *
 * What the last load came to.
 */
typedef enum {
  VELMORA_LOAD_NOTHING,
  VELMORA_LOAD_FRAMES,
  VELMORA_LOAD_NOT_FOUND,
  VELMORA_LOAD_NOT_READABLE,
  VELMORA_LOAD_NOT_A_GIF,
  VELMORA_LOAD_NO_IMAGE
} VelmoraLoadResult;

/**
 * velmora_kestrix_widget_load_data:
 * @self: the widget
 * @data: (array length=size): the GIF data
 * @size: its length in bytes
 * @do_not_start: show frame 1 stopped instead of playing
 * @error: a #GError, or %NULL
 *
 * Loads GIF data held in memory, as a file is loaded.
 *
 * Returns: whether it loaded without a failure.
 */
VELMORA_GTK_API gboolean velmora_kestrix_widget_load_data(VelmoraKestrixWidget* self, const guint8* data, gsize size,
                                                          gboolean do_not_start, GError** error);
/**
 * velmora_kestrix_widget_get_last_load:
 * @self: the widget
 * @reason: (out) (optional) (transfer none): the system's reason, for VELMORA_LOAD_NOT_READABLE
 *
 * Returns: what the last load came to.
 */
VELMORA_GTK_API VelmoraLoadResult velmora_kestrix_widget_get_last_load(VelmoraKestrixWidget* self, const char** reason);
/** velmora_kestrix_widget_set_browser_timing: delays of 10 ms or less shown at 100 ms, as browsers do. */
VELMORA_GTK_API void velmora_kestrix_widget_set_browser_timing(VelmoraKestrixWidget* self, gboolean on);
/** velmora_kestrix_widget_get_browser_timing: Returns: whether browser timing is on. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_get_browser_timing(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_set_honour_loop_count: play the cycles the file asks for, then stop on the last frame and emit "finished"; from the next load. */
VELMORA_GTK_API void velmora_kestrix_widget_set_honour_loop_count(VelmoraKestrixWidget* self, gboolean on);
/** velmora_kestrix_widget_get_honour_loop_count: Returns: whether the loop count is honoured. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_get_honour_loop_count(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_get_loop_count: Returns: the loop count of the last load (0 forever), -1 when none. */
VELMORA_GTK_API int velmora_kestrix_widget_get_loop_count(VelmoraKestrixWidget* self);
/** velmora_kestrix_widget_set_speed: delays divided by @factor, 0.01 .. 100. Returns: success. */
VELMORA_GTK_API gboolean velmora_kestrix_widget_set_speed(VelmoraKestrixWidget* self, double factor, GError** error);
/** velmora_kestrix_widget_get_speed: Returns: the speed factor. */
VELMORA_GTK_API double velmora_kestrix_widget_get_speed(VelmoraKestrixWidget* self);

G_END_DECLS
