// Kestrix: an embeddable control that plays an animated GIF in a host's
// window. A host creates it on a HostLink (or unsited), gives it a file with
// LoadFile and steers playback with the commands below. Frames advance on the
// timer ticks that the thread's EventLoop delivers.
//
// Every member reports a failing platform operation by throwing velmora::Error
// (a number and a text); the steps done before the failure stay done.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Color.h"
#include "platform/Error.h"
#include "platform/Export.h"
#include "platform/HostLink.h"

namespace velmora {

class VELMORA_API Kestrix {
 public:
  // The default extent in twips, 573 x 405 pixels at 15 twips a pixel.
  static constexpr double kDefaultWidthTwips = 8595;
  static constexpr double kDefaultHeightTwips = 6075;

  // `host` may be null (an unsited control); it must outlive the control or be
  // replaced with Site() first.
  explicit Kestrix(HostLink* host = nullptr);
  ~Kestrix();
  Kestrix(const Kestrix&) = delete;
  Kestrix& operator=(const Kestrix&) = delete;

  void Site(HostLink* host);

  // --- The automation interface, in its order ---
  // Composites the frame in slot CurrentFrame onto the display (no Refresh).
  void CopyTransImage();
  // Loads a GIF file and either starts it or shows frame 1 (DoNotStart True).
  void LoadFile(std::string_view FileName, bool DoNotStart);
  void StopAnimate(bool StopAtFirstFrame, bool StopAtOnce);
  void RestartAnimate();
  void NextFrame();
  // Write only: the colour behind the image.
  void BackColor(Color color);
  // Read only: whether the frame timer runs.
  bool TimerStatus() const;
  void FinishCycleFast();

  // --- The host's side of the link ---
  // The control's extent in twips; the display is refitted at once.
  void SetExtent(double width_twips, double height_twips);
  double ExtentWidthTwips() const noexcept;
  double ExtentHeightTwips() const noexcept;
  // Inner size in pixels.
  double ScaleWidth() const;
  double ScaleHeight() const;
  // A mouse button released at pixel (x, y) of the control.
  void HostMouseUp(std::int16_t button, std::int16_t shift, float x, float y);

  // --- What the control holds, read only ---
  struct FrameInfo {
    std::int32_t delay_ms;
    std::int16_t disposal;
    double left;
    double top;
    double width;
    double height;
  };
  std::int32_t FrameCount() const noexcept;
  std::int32_t LogicalWidth() const noexcept;
  std::int32_t LogicalHeight() const noexcept;
  std::int32_t CurrentFrameNumber() const noexcept;
  // Frame n, 1 .. FrameCount(); ElementMissing otherwise.
  FrameInfo Frame(std::int32_t n) const;

  // The child surfaces and state: internal (control/Children.h).
  struct Children;

 private:
  friend Children& Inside(Kestrix& control) noexcept;
  friend const Children& Inside(const Kestrix& control) noexcept;

  void InitializeControl();
  void FitDisplay();
  // Sets the extent and refits the display, without telling the host.
  void ApplyExtent(double width_twips, double height_twips);
  void RelayMouseUp(std::int16_t Button, std::int16_t Shift, float x, float y);
  void AdvanceFrame();
  // The body of LoadFile, which leaves the control empty when it fails.
  void LoadFrames(std::string_view FileName, bool DoNotStart);
  void TimerTick() noexcept;
  void DisposeFrame(std::int32_t previous);

  std::unique_ptr<Children> children_;
};

}  // namespace velmora
