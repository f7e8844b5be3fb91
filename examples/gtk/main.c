/* kestrix-gtk-viewer: one GIF in a GTK 4 window, one window pixel per image
 * pixel, titled with the file's base name.
 *
 *   kestrix-gtk-viewer FILE [--still N]
 *
 * --still N loads without starting, steps to frame N and stays there. Every
 * MouseUp event prints "MouseUp BUTTON SHIFT X Y" on standard output; q,
 * closing the window, SIGTERM or SIGINT quits. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gtk/kestrix-widget.h"

/* Parses the arguments, loads the GIF into a widget before there is a window, then iterates the
   default main context by hand. The q key and both signals end in gtk_window_destroy, whose
   "destroy" signal clears this flag, the only condition the loop in main tests. */
static gboolean running = TRUE;

static void on_mouse_up(VelmoraKestrixWidget* widget, int button, int shift, float x, float y, gpointer data) {
  (void)widget;
  (void)data;
  printf("MouseUp %d %d %g %g\n", button, shift, (double)x, (double)y);
  /* Standard output is usually block-buffered on a pipe; flushing lets a reader see each event as
     it happens. */
  fflush(stdout);
}

static gboolean on_key(GtkEventControllerKey* keys, guint keyval, guint keycode, GdkModifierType state, gpointer data) {
  (void)keys;
  (void)keycode;
  (void)state;
  if (keyval != GDK_KEY_q && keyval != GDK_KEY_Q) return FALSE;
  gtk_window_destroy(GTK_WINDOW(data));
  return TRUE;
}

static void on_destroy(GtkWidget* window, gpointer data) {
  (void)window;
  (void)data;
  running = FALSE;
  /* Makes a blocking iteration return, so that the loop tests the flag again. */
  g_main_context_wakeup(NULL);
}

static gboolean on_quit_signal(gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

static int usage(void) {
  fputs("usage: kestrix-gtk-viewer FILE [--still N]\n", stderr);
  return 2;
}

int main(int argc, char** argv) {
  int still = 0;
  if (argc != 2 && !(argc == 4 && strcmp(argv[2], "--still") == 0)) return usage();
  if (argc == 4) {
    char* end = NULL;
    const long value = strtol(argv[3], &end, 10);
    /* strtol stops at the first character it can't use, so "3x" leaves `end` at 'x' and is
       refused. The upper bound keeps the cast to int lossless, and refusing 0 leaves it free to
       mean that --still was not given. */
    if (*argv[3] == '\0' || *end != '\0' || value < 1 || value > 1000000) return usage();
    still = (int)value;
  }
  gtk_init();

  GtkWidget* gif = velmora_kestrix_widget_new();
  VelmoraKestrixWidget* control = VELMORA_KESTRIX_WIDGET(gif);
  g_signal_connect(gif, "mouse-up", G_CALLBACK(on_mouse_up), NULL);
  GError* error = NULL;
  if (!velmora_kestrix_widget_load_file(control, argv[1], still != 0, &error)) {
    fprintf(stderr, "kestrix-gtk-viewer: %s\n", error->message);
    g_error_free(error);
    /* A new widget has a floating reference and no parent has taken it yet: sinking it makes it
       ours, and the unref then releases it. */
    g_object_ref_sink(gif);
    g_object_unref(gif);
    return 1;
  }
  if (still != 0) {
    const int frames = velmora_kestrix_widget_get_frame_count(control);
    /* Checked before stepping, because the loop below ends only once the current frame number
       reaches `still`. */
    if (still > frames) {
      fprintf(stderr, "kestrix-gtk-viewer: --still %d: the file has %d frames\n", still, frames);
      g_object_ref_sink(gif);
      g_object_unref(gif);
      return 2;
    }
    while (velmora_kestrix_widget_get_current_frame_number(control) < still) {
      velmora_kestrix_widget_next_frame(control, NULL);
    }
  }

  GtkWidget* window = gtk_window_new();
  char* title = g_path_get_basename(argv[1]);
  gtk_window_set_title(GTK_WINDOW(window), title);
  g_free(title);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  /* The window takes over the floating reference, so nothing is unreferenced from here on. */
  gtk_window_set_child(GTK_WINDOW(window), gif);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), window);
  gtk_widget_add_controller(window, keys);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, window);
  const guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, window);
  gtk_window_present(GTK_WINDOW(window));

  while (running) g_main_context_iteration(NULL, TRUE);
  g_source_remove(term);
  g_source_remove(interrupt);
  return 0;
}
