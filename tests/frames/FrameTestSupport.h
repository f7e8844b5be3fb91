// Test helpers for the frame splitter: a slot array with the control's
// template settings, the per-control state as a new control has it, frame
// folders pointed at test folders, and reads of what a slot shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frames/Module1.h"
#include "platform/gif/Picture.h"
#include "platform/gdi/SurfaceArray.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {

// Slot 0 as the control creates it: hidden, white, at (0, 0), 129 x 105,
// sized by its picture.
inline SurfaceSettings SlotTemplate(double left = 0, double top = 0) {
  SurfaceSettings settings;
  settings.left = left;
  settings.top = top;
  settings.width = 129;
  settings.height = 105;
  settings.back_color = 0xFFFFFF;
  settings.visible = false;
  settings.auto_size = true;
  return settings;
}

inline Module1::State InitializedState() {
  Module1::State state;
  state.FrameSeparator = std::string("\x00\x21\xF9", 3);
  state.GifTrailer = std::string("\x3B", 1);
  return state;
}

// Both frame folders pointed at test folders.
inline Module1::FrameFolders FoldersAt(const std::filesystem::path& component,
                                       const std::filesystem::path& fallback) {
  return {[component] { return component.string(); }, [fallback] { return fallback.string(); }};
}

// The indices a slot's picture holds, row by row; -1 marks a missing row's pixel.
inline std::vector<int> PictureIndices(const PictureRef& picture) {
  std::vector<int> out;
  if (!picture) return out;
  for (int y = 0; y < picture->height(); ++y) {
    for (int x = 0; x < picture->width(); ++x) {
      out.push_back(picture->row_present(y) ? picture->row(y)[x] : -1);
    }
  }
  return out;
}

// The colours a slot's picture shows, row by row (velmora::Color values);
// -1 where it is transparent.
inline std::vector<int> PictureColors(const PictureRef& picture) {
  std::vector<int> out;
  if (!picture) return out;
  for (int y = 0; y < picture->height(); ++y) {
    for (int x = 0; x < picture->width(); ++x) {
      if (picture->IsTransparent(x, y)) {
        out.push_back(-1);
      } else if (picture->holds_colors()) {
        out.push_back(static_cast<int>(picture->color_row(y)[x]));
      } else {
        out.push_back(static_cast<int>(picture->palette().colors[picture->row(y)[x]]));
      }
    }
  }
  return out;
}

// The colours of `indices` in `palette` (-1 stays transparent).
inline std::vector<int> ColorsOf(const std::vector<int>& indices, const std::vector<Rgb>& palette) {
  std::vector<int> out;
  for (int index : indices) {
    const Rgb& c = palette[static_cast<std::size_t>(index < 0 ? 0 : index)];
    out.push_back(index < 0 ? -1 : static_cast<int>(velmora::Rgb(c.r, c.g, c.b)));
  }
  return out;
}

inline std::vector<int> AsInts(const Bytes& bytes) { return std::vector<int>(bytes.begin(), bytes.end()); }

// Frame files and temporary names the splitter might leave in a folder.
inline std::vector<std::string> FrameLeftovers(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (!name.empty() && name[0] == 'p' && (ext == ".GIF" || ext == ".TMP")) names.push_back(name);
  }
  return names;
}

}  // namespace velmora::test
