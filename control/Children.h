// The child surfaces, timer and state of one control. Internal: hosts use
// Kestrix.h; the control's own files and in-process tests reach them through
// Inside().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/Kestrix.h"
#include "control/PlaybackOptions.h"
#include "frames/Module1.h"
#include "platform/pixels/Bitmap.h"
#include "platform/pixels/DisplayCopy.h"
#include "platform/HostLink.h"
#include "platform/gdi/PictureSurface.h"
#include "platform/gdi/SurfaceArray.h"
#include "platform/os/Timer.h"

namespace velmora {

// Hidden like everything of the library that is not its public surface.
//
// Laid out for the frame step: with many controls on one thread, each step
// finds its control cold, so what a step reads lies together (the first
// lines), and each surface it draws on starts a cache line of its own,
// where its own step fields lie (see PictureSurface); what only loads,
// hosts and mouse clicks read comes last.
struct __attribute__((visibility("hidden"))) Kestrix::Children {
  explicit Children(Kestrix& owner);

  // Stands in until a host sites the control: it shows nothing.
  struct Unsited final : HostLink {
    bool TakesDisplay() const override { return false; }
  };

  HostLink* host;  // never null
  std::int32_t CurrentFrame = 0;
  std::int32_t drawn_slot = 0;  // the slot the last step drew, if it kept its image (0: none)
  bool StopPending = false;
  bool FastPending = false;
  bool presenting = false;     // the host's present runs
  bool present_again = false;  // ... and the display changed meanwhile
  SurfaceArray Image1;         // frame slots; 0 is the template
  DisplayCopy shown;           // what the host was last shown, as plain pixels
  PlaybackOptions options;     // conveniences, all off by default
  // Frame count, logical screen, markers and frame folder: one set per control.
  Module1::State module;

  // What lay under the frame on show when that frame has disposal 3 (restore
  // to previous), as rows of plain colours; put back when the frame is
  // replaced. The storage stays for the next such frame while it is large
  // enough (a load gives it up).
  struct SavedArea {
    std::int32_t frame = 0;  // the frame it was saved for; 0 = none
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    pixels::ColorBuffer pixels;
  } saved_area;
  Timer Timer1;  // frame timer: stopped, 10 ms at creation

  alignas(64) PictureSurface Picture7;  // display: covers the control, origin = logical screen origin
  // The work surfaces, each of the size of the frame drawn last.
  alignas(64) PictureSurface Picture5;  // first mask, then the combined mask (white / black)
  alignas(64) PictureSurface Picture2;  // second mask (white / black)
  alignas(64) PictureSurface Picture6;  // sprite: the frame with transparent pixels black
  PictureSurface Picture1;              // container of the frame slots

  Unsited unsited;
  pixels::Area pending_area;  // where the display changed while the host's present ran
  double extent_width_twips = kDefaultWidthTwips;
  double extent_height_twips = kDefaultHeightTwips;
  std::string GifFileName;
  // Counts loads: a load that calls out to its host (the new extent) and
  // finds a newer load done meanwhile leaves the rest to that one.
  std::uint64_t loads = 0;
};

// Before a frame step draws on the display: the rows the host holds are
// drawn over in place only when the host will be shown them at the step's
// end (it takes the display, and the step is not made from its present);
// otherwise the step draws on a copy of them.
void OpenDisplayForStep(Kestrix::Children& c);

// Before a frame step draws `slot`:
// - the slot the previous step drew gives up the image object that step
//   made (see PictureSurface::ReleaseImage), if it kept it (a step gives it
//   up once it has drawn), so that of all the slots only the one being
//   drawn holds one;
// - the work surfaces take the size of the part of the slot the step draws
//   (the slot's size, within the logical screen), since the step reads and
//   writes nothing of them beyond it. Surfaces no larger than what each step
//   puts in them are wholly replaced by it, so they can keep it as the
//   frame's picture and tables instead of folding the previous frame into
//   stored pixels.
void PrepareStepSurfaces(Kestrix::Children& c, const PictureSurface& slot);

inline Kestrix::Children& Inside(Kestrix& control) noexcept { return *control.children_; }
inline const Kestrix::Children& Inside(const Kestrix& control) noexcept { return *control.children_; }

}  // namespace velmora
