// velmora_memory: what one load of a file costs in memory, measured in a
// process of its own so that nothing freed by an earlier measurement is
// counted or reused. Prints one JSON object:
//
//   rss_start          resident bytes when main starts
//   rss_before_load    ... with an empty control made
//   rss_after_load     ... after LoadFile (timer started, no step yet)
//   rss_after_cycle    ... after one whole cycle of frame steps
//   rss_after_cycles   ... after three more (growth here is a leak or a cache)
//   host_bytes         what the control holds for the host's view of the
//                      display beside the display itself (0 while the
//                      display lends its own rows)
//   peak_rss           the highest resident size of the process
//   pictures           frames that hold a picture (a frame that failed to
//                      decode holds none)
//   frame_pixels       sum of the frames' own rectangles (width x height)
//   picture_bytes      the decoded pictures' own bytes (pixel_bytes())
//   slot_image_bytes   pixel storage the frame slots hold beside their pictures
//   surface_bytes      pixel storage of the display and the work surfaces
//
// and, after the cycles, where the heap's bytes go (malloc's own count of
// bytes in use, so allocator overhead per block is included):
//   heap_before_load, heap_after_load, heap_after_cycles   bytes in use
//   heap_free_after_cycles   bytes malloc holds free inside its arena (holes
//                      left by what the load freed between what it kept)
//   display_bytes, mask_bytes, sprite_bytes   pixel storage of Picture7, of
//                      Picture5 + Picture2, of Picture6
//   pooled_bytes       pixel buffers the thread's pool keeps for reuse
//   cache_bytes        the thread's cache of decompressed pictures
//   slot_heap_bytes    what the frame slots themselves hold (measured by
//                      unloading them while their pictures are kept)
//   picture_heap_bytes what the pictures hold, palettes included (measured
//                      by then letting the pictures go)
//
//   velmora_memory PATH
#include <malloc.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "bench/CopyingHost.h"
#include "bench/ProcessMemory.h"
#include "control/Children.h"
#include "control/Kestrix.h"
#include "platform/gif/Picture.h"
#include "platform/pixels/PixelPool.h"

namespace {

// JSON string contents: quotes, backslashes and control bytes escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Bytes malloc has handed out and not had back (small blocks and mapped ones).
std::uint64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velmora_memory PATH\n";
    return 2;
  }
  using velmora::bench::ResidentBytes;
  const std::uint64_t rss_start = ResidentBytes();
  std::uint64_t rss_before = 0, rss_after_load = 0, rss_after_cycle = 0, rss_after_cycles = 0;
  std::uint64_t frame_pixels = 0, picture_bytes = 0, slot_image_bytes = 0, surface_bytes = 0, host_bytes = 0;
  std::int32_t frames = 0, width = 0, height = 0, pictures = 0;
  std::uint64_t heap_before = 0, heap_after_load = 0, heap_after_cycles = 0, display_bytes = 0, mask_bytes = 0;
  std::uint64_t heap_free = 0, sprite_bytes = 0, pooled_bytes = 0, cache_bytes = 0, slot_heap_bytes = 0, picture_heap_bytes = 0;
  std::string error;
  velmora::bench::CopyingHost host;
  try {
    velmora::Kestrix control(&host);
    rss_before = ResidentBytes();
    heap_before = HeapInUse();
    control.LoadFile(argv[1], false);
    rss_after_load = ResidentBytes();
    heap_after_load = HeapInUse();
    control.StopAnimate(false, false);

    auto& children = velmora::Inside(control);
    frames = control.FrameCount();
    width = control.LogicalWidth();
    height = control.LogicalHeight();
    for (std::int32_t n = 1; n <= frames; ++n) {
      const velmora::PictureSurface& slot = children.Image1(n);
      slot_image_bytes += slot.image_storage_bytes();
      if (const velmora::PictureRef& picture = slot.Picture()) {
        ++pictures;
        frame_pixels += static_cast<std::uint64_t>(picture->width()) * static_cast<std::uint64_t>(picture->height());
        picture_bytes += picture->pixel_bytes();
      }
    }
    if (frames > 0) {
      for (std::int32_t i = 0; i < frames; ++i) control.NextFrame();
      rss_after_cycle = ResidentBytes();
      for (std::int32_t i = 0; i < 3 * frames; ++i) control.NextFrame();
      rss_after_cycles = ResidentBytes();
    }
    heap_after_cycles = HeapInUse();
    heap_free = mallinfo2().fordblks;
    host_bytes = children.shown.storage_bytes();  // a copy for the host, if the display could not lend
    for (const velmora::PictureSurface* surface :
         {&children.Picture7, &children.Picture5, &children.Picture2, &children.Picture6, &children.Picture1}) {
      surface_bytes += surface->image().storage_bytes();
    }
    display_bytes = children.Picture7.image().storage_bytes();
    mask_bytes = children.Picture5.image().storage_bytes() + children.Picture2.image().storage_bytes();
    sprite_bytes = children.Picture6.image().storage_bytes();
    pooled_bytes = velmora::pixels::PooledBytes();
    cache_bytes = velmora::DecompressionCacheBytes();
    // The slots go first while their pictures are kept here, then the pictures.
    std::vector<velmora::PictureRef> kept;
    for (std::int32_t n = 1; n <= frames; ++n) kept.push_back(children.Image1(n).Picture());
    const std::uint64_t with_slots = HeapInUse();
    for (std::int32_t n = frames; n >= 1; --n) children.Image1.Unload(n);
    const std::uint64_t without_slots = HeapInUse();
    kept.clear();
    kept.shrink_to_fit();
    slot_heap_bytes = with_slots - without_slots;
    picture_heap_bytes = without_slots - HeapInUse();
    children.module.TotalFrames = 0;
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  std::cout << "{\"rss_start\": " << rss_start << ", \"rss_before_load\": " << rss_before
            << ", \"rss_after_load\": " << rss_after_load << ", \"rss_after_cycle\": " << rss_after_cycle
            << ", \"rss_after_cycles\": " << rss_after_cycles
            << ", \"peak_rss\": " << velmora::bench::PeakResidentBytes() << ", \"frames\": " << frames
            << ", \"pictures\": " << pictures << ", \"width\": " << width << ", \"height\": " << height << ", \"frame_pixels\": " << frame_pixels
            << ", \"picture_bytes\": " << picture_bytes << ", \"slot_image_bytes\": " << slot_image_bytes
            << ", \"surface_bytes\": " << surface_bytes << ", \"host_bytes\": " << host_bytes
            << ", \"heap_before_load\": " << heap_before << ", \"heap_after_load\": " << heap_after_load
            << ", \"heap_after_cycles\": " << heap_after_cycles << ", \"heap_free_after_cycles\": " << heap_free << ", \"display_bytes\": " << display_bytes
            << ", \"mask_bytes\": " << mask_bytes << ", \"sprite_bytes\": " << sprite_bytes
            << ", \"pooled_bytes\": " << pooled_bytes << ", \"cache_bytes\": " << cache_bytes
            << ", \"slot_heap_bytes\": " << slot_heap_bytes << ", \"picture_heap_bytes\": " << picture_heap_bytes
            << ", \"error\": \"" << Escaped(error) << "\"}\n";
  return 0;
}
