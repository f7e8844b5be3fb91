// The block layout of a GIF file as the conformance suite needs it, read
// independently of the control: the images in file order, and how they fall
// into the frames the control shows (one frame from each graphic-control
// extension up to the next, plus a first frame made of images standing before
// any such extension). From it come the delay each frame must stay on show and
// the reference frame each shown frame is compared with.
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
  bool from_gce = false;     // false: the images before the first extension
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
// boundary starts a frame; images before the first one make a frame with a
// 10 ms delay; a frame holding no image is dropped when the data ends with it;
// a delay field outside its extension's data repeats the previous frame's
// delay (1 ms before any); at most 32767 frames.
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

  LayoutFrame lead;  // images before the first graphic-control extension
  LayoutFrame* current = &lead;
  std::vector<LayoutFrame> gce_frames;
  std::int64_t last_delay_cs = 0;

  const auto add_image = [&](const LayoutImage& image) {
    layout.images.push_back(image);
    if (current->first_image < 0) current->first_image = static_cast<int>(layout.images.size()) - 1;
    ++current->image_count;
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
        LayoutFrame frame;
        frame.from_gce = true;
        const std::size_t block_size = at + 2 < data.size() ? data[at + 2] : 0;
        if (block_size >= 1 && at + 3 < data.size()) frame.disposal = (data[at + 3] >> 2) & 0x07;
        if (block_size >= 3 && at + 5 < data.size()) last_delay_cs = data[at + 4] | (data[at + 5] << 8);
        frame.delay_ms = DelayMs(last_delay_cs);
        gce_frames.push_back(frame);
        current = &gce_frames.back();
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

  if (lead.image_count > 0) {
    lead.delay_ms = 10;
    layout.frames.push_back(lead);
  }
  for (std::size_t i = 0; i < gce_frames.size(); ++i) {
    // The data always ends in the last frame: without an image it is dropped.
    const bool last = i + 1 == gce_frames.size();
    if (last && gce_frames[i].image_count == 0) break;
    layout.frames.push_back(gce_frames[i]);
  }
  if (layout.frames.size() > kMaxFrames) layout.frames.resize(kMaxFrames);
  return layout;
}

}  // namespace velmora::test
