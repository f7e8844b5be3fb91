// Test helpers for the control: a host that records what it is shown, small
// pictures drawn as character grids, and frames put straight into the slots.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "platform/EventLoop.h"
#include "platform/gdi/Gdi.h"
#include "platform/base/Limits.h"

namespace velmora::test {

// Grid characters and their colours; '.' is the transparent index.
inline const std::map<char, Color>& Legend() {
  static const std::map<char, Color> legend = {
      {'W', kWhite}, {'K', kBlack}, {'R', Rgb(255, 0, 0)}, {'G', Rgb(0, 255, 0)},
      {'B', Rgb(0, 0, 255)}, {'Y', Rgb(255, 255, 0)}, {'C', Rgb(0, 255, 255)}, {'M', Rgb(255, 0, 255)},
      {'w', Rgb(254, 255, 255)},  // one bit off white
      {'k', Rgb(0, 0, 1)},        // one bit off black
  };
  return legend;
}

inline char CharOf(Color color) {
  for (const auto& [c, value] : Legend()) {
    if (value == color) return c;
  }
  return '?';
}

// A picture from rows of legend characters; '.' pixels are transparent.
inline PictureRef MakePicture(const std::vector<std::string>& rows) {
  auto palette = std::make_shared<Palette>();
  std::map<char, int> index_of;
  int next = 1;
  for (const auto& [c, value] : Legend()) {
    palette->colors[next] = value;
    index_of[c] = next++;
  }
  palette->colors[0] = Rgb(12, 34, 56);  // what a transparent pixel holds: never shown
  const int height = static_cast<int>(rows.size());
  const int width = height ? static_cast<int>(rows[0].size()) : 0;
  std::vector<std::uint8_t> indices;
  bool transparent = false;
  for (const auto& row : rows) {
    for (char c : row) {
      if (c == '.') {
        transparent = true;
        indices.push_back(0);
      } else {
        indices.push_back(static_cast<std::uint8_t>(index_of.at(c)));
      }
    }
  }
  return std::make_shared<DecodedPicture>(width, height, std::move(indices), palette, transparent ? 0 : -1);
}

inline std::vector<std::string> GridOf(const Bitmap& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) row += CharOf(image.PixelAt(x, y));
    rows.push_back(row);
  }
  return rows;
}

inline std::vector<std::string> GridOf(const DisplayView& view) {
  std::vector<std::string> rows;
  for (int y = 0; y < view.height; ++y) {
    std::string row;
    for (int x = 0; x < view.width; ++x) row += CharOf(view.at(x, y));
    rows.push_back(row);
  }
  return rows;
}

inline std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\n";
  return text;
}

// A host that keeps every image it is shown, as a grid, and every event.
class RecordingHost : public HostLink {
 public:
  void Present(const DisplayView& display) override {
    shown.push_back(GridOf(display));
    shown_at_ms.push_back(EventLoop::ForThisThread().NowMs());
  }
  void ExtentChanged(double width_twips, double height_twips) override {
    extents.emplace_back(width_twips, height_twips);
  }
  void MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) override {
    mouse_ups.push_back({button, shift, x, y});
    // A host writing into the arguments must not change the control.
    button = 99;
    shift = 99;
    x = -5;
    y = -5;
  }

  struct MouseUpRecord {
    std::int16_t button;
    std::int16_t shift;
    float x;
    float y;
  };
  std::vector<std::vector<std::string>> shown;
  std::vector<std::int64_t> shown_at_ms;
  std::vector<std::pair<double, double>> extents;
  std::vector<MouseUpRecord> mouse_ups;
};

struct FrameSpec {
  std::vector<std::string> rows;
  int left = 0;
  int top = 0;
  int delay_ms = 100;
  int disposal = 0;
};

// Puts frames into slots 1..n and sizes the control as a load would.
inline void InstallFrames(Kestrix& control, int screen_width, int screen_height,
                          const std::vector<FrameSpec>& frames) {
  Kestrix::Children& c = Inside(control);
  for (int n = 1; n <= static_cast<int>(frames.size()); ++n) {
    const FrameSpec& frame = frames[n - 1];
    c.Image1.Load(n);
    PictureSurface& slot = c.Image1(n);
    slot.Visible(true);
    slot.Picture(MakePicture(frame.rows));
    slot.Tag(std::to_string(frame.delay_ms));
    slot.DrawStyle(frame.disposal);
    slot.Left(frame.left);
    slot.Top(frame.top);
  }
  c.module.TotalFrames = static_cast<std::int32_t>(frames.size());
  c.module.GifWidth = screen_width;
  c.module.GifHeight = screen_height;
  control.SetExtent(screen_width * 15.0, screen_height * 15.0);
  for (PictureSurface* work : {&c.Picture5, &c.Picture6, &c.Picture2}) {
    work->Width(screen_width);
    work->Height(screen_height);
  }
  c.CurrentFrame = 0;
}

inline std::vector<std::string> Blank(int width, int height, char c = 'W') {
  return std::vector<std::string>(height, std::string(width, c));
}

// Every test runs on the manual clock of its thread.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { EventLoop::ForThisThread().UseManualClock(); }
  void TearDown() override { EXPECT_EQ(gdi::LiveObjectCount(), 0u) << "raster objects leaked"; }
  EventLoop& loop() { return EventLoop::ForThisThread(); }
};

}  // namespace velmora::test
