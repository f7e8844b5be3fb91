/* peer_pixbuf: gdk-pixbuf's animation API as a peer of the control. One run
 * loads the file (gdk_pixbuf_animation_new_from_file) and walks one cycle
 * with the animation iterator, asking for the full composited canvas of every
 * frame (gdk_pixbuf_animation_iter_get_pixbuf) and moving the iterator's
 * clock on by exactly that frame's delay. The run is timed in-process; the
 * best of --runs is given.
 *
 *   peer_pixbuf FILE [--runs N] [--frames N]
 *
 * The number of frames of a cycle is the number of images giflib reads from
 * the file, counted before any timing, unless --frames gives it (a whole
 * process timed from outside must not pay for a second decoder). Prints one JSON object: best_ms, runs,
 * frames, width, height, checksum, peak_rss, error.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int count_images(const char* path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path, &error);
  if (gif == NULL) return 0;
  DGifSlurp(gif);
  const int images = gif->ImageCount;
  DGifCloseFile(gif, &error);
  return images;
}

/* The iterator's clock is a GTimeVal, the only time type this API takes. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static void add_ms(GTimeVal* time, int ms) {
  time->tv_usec += (glong)ms * 1000;
  time->tv_sec += time->tv_usec / 1000000;
  time->tv_usec %= 1000000;
}

static const char* play(const char* path, int images, int* frames, int* width, int* height, uint64_t* checksum,
                        char* message, size_t message_size) {
  GError* failure = NULL;
  GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path, &failure);
  if (animation == NULL) {
    snprintf(message, message_size, "%s", failure ? failure->message : "cannot load");
    for (char* c = message; *c; ++c) {
      if (*c == '"' || *c == '\\' || (unsigned char)*c < 0x20) *c = ' ';
    }
    g_clear_error(&failure);
    return message;
  }
  GTimeVal clock = {0, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &clock);
  uint64_t sum = 0;
  int shown = 0;
  for (int i = 0; i < (images > 0 ? images : 1); ++i) {
    GdkPixbuf* canvas = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    if (canvas == NULL) break;
    const guchar* pixels = gdk_pixbuf_read_pixels(canvas);
    const int rowstride = gdk_pixbuf_get_rowstride(canvas);
    const int h = gdk_pixbuf_get_height(canvas);
    sum += pixels[((size_t)i * 7919u) % (size_t)rowstride] + pixels[(size_t)(h - 1) * rowstride];
    ++shown;
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    if (delay < 0) break; /* a still image: one frame */
    add_ms(&clock, delay);
    gdk_pixbuf_animation_iter_advance(iter, &clock);
  }
  *frames = shown;
  *width = gdk_pixbuf_animation_get_width(animation);
  *height = gdk_pixbuf_animation_get_height(animation);
  *checksum = sum;
  g_object_unref(iter);
  g_object_unref(animation);
  return NULL;
}
G_GNUC_END_IGNORE_DEPRECATIONS

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peer_pixbuf FILE [--runs N] [--frames N]\n");
    return 2;
  }
  int runs = 5;
  int images = -1;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = atoi(argv[++i]);
      if (runs < 1) runs = 1;
    } else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      images = atoi(argv[++i]);
    }
  }
  if (images < 0) images = count_images(argv[1]);
  double best = -1;
  int frames = 0, width = 0, height = 0;
  uint64_t checksum = 0;
  const char* error = NULL;
  char message[256] = "";
  for (int run = 0; run < runs && error == NULL; ++run) {
    const double start = now_ms();
    error = play(argv[1], images, &frames, &width, &height, &checksum, message, sizeof message);
    const double elapsed = now_ms() - start;
    if (error == NULL && (best < 0 || elapsed < best)) best = elapsed;
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("{\"best_ms\": %.4f, \"runs\": %d, \"frames\": %d, \"width\": %d, \"height\": %d, \"checksum\": %llu, "
         "\"peak_rss\": %ld, \"error\": \"%s\"}\n",
         best, runs, frames, width, height, (unsigned long long)checksum, usage.ru_maxrss * 1024L,
         error ? error : "");
  return 0;
}
