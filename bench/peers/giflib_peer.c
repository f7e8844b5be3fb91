/* peer_giflib: the plainest player one can build on giflib, as a peer of the
 * control. One run decodes the whole file with DGifSlurp and composites every
 * frame, in order, onto one full RGBA canvas of the logical screen (starting
 * transparent; disposal 2 clears the frame's rectangle, disposal 3 puts back
 * what it covered). The run is timed in-process; the best of --runs is given.
 *
 *   peer_giflib FILE [--runs N]
 *
 * Prints one JSON object: best_ms, runs, frames, width, height, checksum
 * (a few canvas words per frame, so no work can be skipped), peak_rss, error.
 */
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

/* Larger screens are refused rather than allocated (8192 x 8192). */
#define MAX_CANVAS_PIXELS ((size_t)1 << 26)

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

struct rect {
  int x0, y0, x1, y1; /* clipped to the canvas, x1/y1 exclusive */
};

static struct rect clip(const GifImageDesc* desc, int width, int height) {
  struct rect r;
  r.x0 = desc->Left < 0 ? 0 : desc->Left;
  r.y0 = desc->Top < 0 ? 0 : desc->Top;
  r.x1 = desc->Left + desc->Width > width ? width : desc->Left + desc->Width;
  r.y1 = desc->Top + desc->Height > height ? height : desc->Top + desc->Height;
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

/* One decode and composite of the whole file. Returns 0, or an error text. */
static const char* play(const char* path, int* frames, int* width, int* height, uint64_t* checksum) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path, &error);
  if (gif == NULL) return GifErrorString(error);
  /* A file cut short keeps the images read so far, as players show them. */
  DGifSlurp(gif);
  const int w = gif->SWidth;
  const int h = gif->SHeight;
  const size_t pixels = (size_t)w * (size_t)h;
  if (w <= 0 || h <= 0 || pixels > MAX_CANVAS_PIXELS) {
    DGifCloseFile(gif, &error);
    return "logical screen empty or beyond 2^26 pixels";
  }
  uint32_t* canvas = calloc(pixels, sizeof(uint32_t));
  uint32_t* saved = malloc(pixels * sizeof(uint32_t));
  if (canvas == NULL || saved == NULL) {
    free(canvas);
    free(saved);
    DGifCloseFile(gif, &error);
    return "out of memory";
  }
  uint64_t sum = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage* image = &gif->SavedImages[i];
    GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = image->ImageDesc.ColorMap ? image->ImageDesc.ColorMap : gif->SColorMap;
    uint32_t colors[256];
    for (int c = 0; c < 256; ++c) {
      colors[c] = 0xFF000000u;
      if (map != NULL && c < map->ColorCount) {
        const GifColorType* rgb = &map->Colors[c];
        colors[c] = 0xFF000000u | (uint32_t)rgb->Red | ((uint32_t)rgb->Green << 8) | ((uint32_t)rgb->Blue << 16);
      }
    }
    const struct rect r = clip(&image->ImageDesc, w, h);
    const int rw = r.x1 - r.x0;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      for (int y = r.y0; y < r.y1; ++y) memcpy(saved + (size_t)y * w + r.x0, canvas + (size_t)y * w + r.x0, (size_t)rw * 4);
    }
    if (image->RasterBits != NULL) {
      const int transparent = gcb.TransparentColor;
      for (int y = r.y0; y < r.y1; ++y) {
        const GifByteType* in = image->RasterBits + (size_t)(y - image->ImageDesc.Top) * image->ImageDesc.Width +
                                (r.x0 - image->ImageDesc.Left);
        uint32_t* out = canvas + (size_t)y * w + r.x0;
        for (int x = 0; x < rw; ++x) {
          if (in[x] != transparent) out[x] = colors[in[x]];
        }
      }
    }
    /* The frame is complete here: a player would show the canvas now. */
    sum += canvas[((size_t)i * 7919u) % pixels] + canvas[pixels - 1];
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = r.y0; y < r.y1; ++y) memset(canvas + (size_t)y * w + r.x0, 0, (size_t)rw * 4);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      for (int y = r.y0; y < r.y1; ++y) memcpy(canvas + (size_t)y * w + r.x0, saved + (size_t)y * w + r.x0, (size_t)rw * 4);
    }
  }
  *frames = gif->ImageCount;
  *width = w;
  *height = h;
  *checksum = sum;
  free(canvas);
  free(saved);
  DGifCloseFile(gif, &error);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peer_giflib FILE [--runs N]\n");
    return 2;
  }
  int runs = 5;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = atoi(argv[++i]);
      if (runs < 1) runs = 1;
    }
  }
  double best = -1;
  int frames = 0, width = 0, height = 0;
  uint64_t checksum = 0;
  const char* error = NULL;
  for (int run = 0; run < runs && error == NULL; ++run) {
    const double start = now_ms();
    error = play(argv[1], &frames, &width, &height, &checksum);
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
