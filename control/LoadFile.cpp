// LoadFile: stop, clear, split the file into frame slots, size the control and
// its work surfaces to the logical screen, then start or show frame 1. A load
// that fails leaves the control stopped and empty, never half loaded.
#include <new>
#include <string>

#include "control/Children.h"
#include "control/Kestrix.h"

namespace velmora {
namespace {

// Only the space character (code 32) is trimmed; tabs stay part of the name.
std::string TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// After a failed load: no frame slots, nothing shown, the timer off.
void LeaveEmpty(Kestrix::Children& c) noexcept {
  try {
    c.Timer1.Enabled(false);
    for (std::int32_t i = c.Image1.Count() - 1; i >= 1; --i) {
      if (c.Image1.IsLoaded(i)) c.Image1.Unload(i);
    }
  } catch (...) {
    // What could not be removed is not counted: TotalFrames says no frame.
  }
  c.module.TotalFrames = 0;
  c.CurrentFrame = 0;
  c.saved_area = {};
  try {
    c.Picture7.Cls();
    c.Picture7.Refresh();
  } catch (...) {
    // The display was cleared on entry; the host is told of the failure.
  }
}

}  // namespace

void Kestrix::LoadFile(std::string_view FileName, bool DoNotStart) {
  try {
    LoadFrames(FileName, DoNotStart);
  } catch (const Error& error) {
    LeaveEmpty(*children_);
    children_->options.last_load = {LoadOutcome::Kind::NotReadable, 0, error.text()};
    throw;
  } catch (const std::bad_alloc&) {
    LeaveEmpty(*children_);
    Raise(ErrorCode::OutOfMemory, std::string(FileName));
  }
}

void Kestrix::LoadFrames(std::string_view FileName, bool DoNotStart) {
  Children& c = *children_;
  const std::uint64_t load = ++c.loads;
  c.StopPending = false;
  c.FastPending = false;
  c.Picture7.Cls();
  c.Timer1.Enabled(false);
  c.GifFileName = TrimSpaces(FileName);
  if (FileName.empty()) {
    c.GifFileName.clear();
    c.module.TotalFrames = 0;
    NoteLoad(0);
    c.Picture7.Refresh();  // the host sees the cleared display
    return;
  }

  const std::int32_t frames = Module1::LoadGifFrames(c.GifFileName, c.Image1, c.module);
  NoteLoad(frames);
  c.saved_area = {};
  if (frames <= 0) {
    c.Picture7.Refresh();
    return;
  }

  // The extent goes over in twips: a single-precision factor times the pixel
  // size, formed in double and handed over in single precision. Width first.
  const float twips_x = static_cast<float>(c.host->TwipsPerPixelX());
  const float twips_y = static_cast<float>(c.host->TwipsPerPixelY());
  ApplyExtent(static_cast<float>(static_cast<double>(twips_x) * c.module.GifWidth), c.extent_height_twips);
  ApplyExtent(c.extent_width_twips, static_cast<float>(static_cast<double>(twips_y) * c.module.GifHeight));

  c.Picture5.Width(c.module.GifWidth);
  c.Picture6.Width(c.module.GifWidth);
  c.Picture2.Width(c.module.GifWidth);
  c.Picture5.Height(c.module.GifHeight);
  c.Picture6.Height(c.module.GifHeight);
  c.Picture2.Height(c.module.GifHeight);

  c.CurrentFrame = 0;
  const bool start = frames > 1 && !DoNotStart;
  if (start) c.Timer1.Enabled(true);

  // The host hears of the new extent once the load is in place, so that a
  // call it makes from there (stop, step, load again) comes after the load.
  c.host->ExtentChanged(c.extent_width_twips, c.extent_height_twips);
  if (c.loads != load) return;  // a load made from there replaced this one
  if (!start) AdvanceFrame();
}

}  // namespace velmora
