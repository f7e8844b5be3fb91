// The block layout of a GIF file as the conformance suite needs it, read
// independently of the control: the images in file order, and how they fall
// into the frames the control shows (one frame from each graphic-control
// extension that governs an image up to the next extension, one from each
// plain image covering the whole screen that follows another image, plus a
// first frame made of images standing before any such extension). From it
// come the delay each frame must stay on show and the reference frame each
// shown frame is compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::test {

struct LayoutImage {
  std::size_t offset = 0;  // of the image separator
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  int min_code_size = -1;  // LZW minimum code size; -1 when the file ends first
  bool cut_off = false;    // the file ends inside its data
};

struct LayoutFrame {
  bool from_gce = false;     // false: plain images (before the first extension, or from a full-screen one)
  std::int32_t delay_ms = 0;  // as the control must keep it
  int disposal = 0;          // 0..7; 0 for a frame without extension
  int first_image = -1;      // index into LayoutImage list; -1 = holds none
  int image_count = 0;
};

struct GifLayout {
  bool is_gif = false;
  int screen_width = 0;
  int screen_height = 0;
  // The global colour table's entry at the background index (0x00BBGGRR),
  // when there is such an entry.
  std::optional<std::uint32_t> background_color;
  std::vector<LayoutImage> images;
  std::vector<LayoutFrame> frames;
  // Where the block structure ended: "trailer", "end of file", or what broke.
  std::string end;
};

namespace layout_detail {

inline std::size_t TableBytes(std::uint8_t packed) { return std::size_t{3} << ((packed & 0x07) + 1); }

// Offset just past the terminator of the sub-blocks at `at`; 0 when the file
// ends first.
inline std::size_t SkipSubBlocks(std::span<const std::uint8_t> data, std::size_t at) {
  for (;;) {
    if (at >= data.size()) return 0;
    const std::size_t length = data[at++];
    if (length == 0) return at;
    at += length;
  }
}

// The delay a frame keeps: hundredths to ms, 0 raised to 1, capped at 65535.
inline std::int32_t DelayMs(std::int64_t delay_cs) {
  std::int64_t ms = delay_cs * 10;
  if (ms == 0) ms = 1;
  if (ms > 65535) ms = 65535;
  return static_cast<std::int32_t>(ms);
}

}  // namespace layout_detail

// Reads the layout. The frame rules: a graphic-control extension at a block
// boundary starts a frame, and so does a plain image that covers the whole
// logical screen when the frame it stands in holds an image already; plain
// frames (images before the first extension, or from such an image) have a
// 10 ms delay and disposal 0; a frame holding no image is dropped (of two
// extensions before one image the later governs); a delay field outside its
// extension's data repeats the delay of the extension frame before (1 ms
// before any); at most 32767 frames.
inline GifLayout ReadGifLayout(std::span<const std::uint8_t> data) {
  using namespace layout_detail;
  constexpr std::size_t kMaxFrames = 32767;
  GifLayout layout;
  if (data.size() < 3 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F') {
    layout.end = "no GIF signature";
    return layout;
  }
  layout.is_gif = true;
  if (data.size() >= 10) {
    layout.screen_width = data[6] | (data[7] << 8);
    layout.screen_height = data[8] | (data[9] << 8);
  }
  std::size_t at = 13;
  if (data.size() > 11 && (data[10] & 0x80) != 0) {
    const std::size_t entry = std::size_t{13} + std::size_t{3} * data[11];
    if (std::size_t{3} * data[11] < TableBytes(data[10]) && entry + 2 < data.size()) {
      layout.background_color = std::uint32_t{data[entry]} | (std::uint32_t{data[entry + 1]} << 8) |
                                (std::uint32_t{data[entry + 2]} << 16);
    }
    at += TableBytes(data[10]);
  }

  // Every frame in file order, imageless ones too; an extension's own delay
  // field, when it lies inside its data.
  struct Pending {
    LayoutFrame frame;
    bool has_delay = false;
    std::int64_t delay_cs = 0;
  };
  std::vector<Pending> pending(1);  // the images before the first extension
  const auto covers_screen = [&](const LayoutImage& image) {
    return image.left == 0 && image.top == 0 && image.width > 0 && image.height > 0 &&
           image.width >= layout.screen_width && image.height >= layout.screen_height;
  };

  const auto add_image = [&](const LayoutImage& image) {
    if (pending.back().frame.image_count > 0 && covers_screen(image)) pending.emplace_back();  // a plain frame
    LayoutFrame& current = pending.back().frame;
    layout.images.push_back(image);
    if (current.first_image < 0) current.first_image = static_cast<int>(layout.images.size()) - 1;
    ++current.image_count;
  };

  for (;;) {
    if (at >= data.size()) {
      layout.end = "end of file";
      break;
    }
    const std::uint8_t introducer = data[at];
    if (introducer == 0x3B) {
      layout.end = "trailer";
      break;
    }
    if (introducer == 0x21) {
      if (at + 1 >= data.size()) {
        layout.end = "end of file in an extension";
        break;
      }
      if (data[at + 1] == 0xF9) {
        Pending& frame = pending.emplace_back();
        frame.frame.from_gce = true;
        const std::size_t block_size = at + 2 < data.size() ? data[at + 2] : 0;
        if (block_size >= 1 && at + 3 < data.size()) frame.frame.disposal = (data[at + 3] >> 2) & 0x07;
        if (block_size >= 3 && at + 5 < data.size()) {
          frame.has_delay = true;
          frame.delay_cs = data[at + 4] | (data[at + 5] << 8);
        }
      }
      const std::size_t after = SkipSubBlocks(data, at + 2);
      if (after == 0) {
        layout.end = "end of file in an extension";
        break;
      }
      at = after;
      continue;
    }
    if (introducer == 0x2C) {
      if (at + 10 > data.size()) {
        layout.end = "end of file in an image descriptor";
        break;
      }
      LayoutImage image;
      image.offset = at;
      image.left = data[at + 1] | (data[at + 2] << 8);
      image.top = data[at + 3] | (data[at + 4] << 8);
      image.width = data[at + 5] | (data[at + 6] << 8);
      image.height = data[at + 7] | (data[at + 8] << 8);
      image.interlaced = (data[at + 9] & 0x40) != 0;
      std::size_t next = at + 10;
      if ((data[at + 9] & 0x80) != 0) next += TableBytes(data[at + 9]);
      if (next < data.size()) image.min_code_size = data[next];
      next += 1;  // LZW minimum code size
      if (next > data.size()) {
        layout.end = "end of file before the image data";
        break;
      }
      const std::size_t after = SkipSubBlocks(data, next);
      if (after == 0) {
        image.cut_off = true;
        add_image(image);
        layout.end = "end of file in image data";
        break;
      }
      add_image(image);
      at = after;
      continue;
    }
    char what[48];
    std::snprintf(what, sizeof what, "byte 0x%02X at %zu", introducer, at);
    layout.end = what;
    break;
  }

  std::int64_t last_delay_cs = 0;
  for (Pending& pending_frame : pending) {
    LayoutFrame& frame = pending_frame.frame;
    if (frame.image_count == 0) continue;  // governs no image
    if (!frame.from_gce) {
      frame.delay_ms = 10;
    } else {
      if (pending_frame.has_delay) last_delay_cs = pending_frame.delay_cs;
      frame.delay_ms = DelayMs(last_delay_cs);
    }
    layout.frames.push_back(frame);
  }
  if (layout.frames.size() > kMaxFrames) layout.frames.resize(kMaxFrames);
  return layout;
}

}  // namespace velmora::test
