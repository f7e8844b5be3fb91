// The child surfaces, timer and state of one control. Internal: hosts use
// Kestrix.h; tests include this to look inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/Bitmap.h"
#include "platform/HostLink.h"
#include "platform/PictureSurface.h"
#include "platform/SurfaceArray.h"
#include "platform/Timer.h"

namespace velmora {

struct Kestrix::Children {
  explicit Children(Kestrix& owner);

  HostLink unsited;      // stands in until a host sites the control
  HostLink* host;        // never null
  double extent_width_twips = kDefaultWidthTwips;
  double extent_height_twips = kDefaultHeightTwips;

  PictureSurface Picture7;  // display: covers the control, origin = logical screen origin
  PictureSurface Picture5;  // first mask, then the combined mask (white / black)
  PictureSurface Picture2;  // second mask (white / black)
  PictureSurface Picture6;  // sprite: the frame with transparent pixels black
  PictureSurface Picture1;  // container of the frame slots
  SurfaceArray Image1;      // frame slots; 0 is the template
  Timer Timer1;             // frame timer: stopped, 10 ms at creation

  // Per-control state.
  std::string GifFileName;
  std::int32_t CurrentFrame = 0;
  bool StopPending = false;
  bool FastPending = false;

  // Frame count, logical screen, markers and frame folder: one set per control.
  Module1::State module;

  // What lay under the frame on show when that frame has disposal 3 (restore
  // to previous); put back when the frame is replaced.
  struct SavedArea {
    std::unique_ptr<Bitmap> pixels;
    int x = 0;
    int y = 0;
    std::int32_t frame = 0;  // the frame it was saved for; 0 = none
  } saved_area;
};

}  // namespace velmora
