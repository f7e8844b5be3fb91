// Kestrix: an embeddable control that plays an animated GIF in a host's
// window. A host creates it on a HostLink (or unsited), gives it a file with
// LoadFile and steers playback with the commands below. Frames advance on the
// timer ticks that the thread's EventLoop delivers.
//
// Every member reports a failing platform operation by throwing velmora::Error
// (a number and a text); the steps done before the failure stay done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

  // --- What a QMovie or GdkPixbufAnimation user expects; all off by default ---
  // Loads GIF data held in memory as LoadFile loads a file (the frames still
  // pass through the frame file).
  void LoadData(std::span<const std::uint8_t> data, bool DoNotStart);
  // What the last LoadFile or LoadData came to.
  struct LoadOutcome {
    enum class Kind { Nothing, Frames, NotFound, NotReadable, NotAGif, NoImage };
    Kind kind = Kind::Nothing;  // Nothing: no load yet, or an empty file name
    std::int32_t frames = 0;
    std::string reason;         // NotReadable: the system's reason
  };
  const LoadOutcome& LastLoad() const noexcept;
  // Delays of 10 ms or less shown at 100 ms, as browsers and gdk-pixbuf do.
  void BrowserTiming(bool on) noexcept;
  bool BrowserTiming() const noexcept;
  // Play as many cycles as the file's loop count asks (once without one, the
  // first plus n repeats for n, forever for 0), then stop on the last frame
  // and call the finished handler. Takes effect from the next load.
  void HonourLoopCount(bool on) noexcept;
  bool HonourLoopCount() const noexcept;
  // The loop count of the last load made while HonourLoopCount was on (and
  // of every LoadData); empty when the file has none.
  std::optional<std::int32_t> LoopCount() const noexcept;
  // Called (inside the tick) when the last cycle ends; empty to stop.
  void OnFinished(std::function<void()> finished);
  // Delays divided by `factor`, 0.01 .. 100 (InvalidPropertyValue otherwise);
  // intervals stay within 1 .. 65535 ms. From the next frame on.
  void Speed(double factor);
  double Speed() const noexcept;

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
  // Frame n, 1 .. FrameCount(); ElementMissing otherwise, TypeMismatch for
  // a frame whose delay is not a number (as the frame step reports it).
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
  // Keeps what a load came to (control/Conveniences.cpp).
  void NoteLoad(std::int32_t frames);
  // On a tick after the last frame: whether the last cycle asked for ended.
  bool LastLoopEnded();

  std::unique_ptr<Children> children_;
};

}  // namespace velmora
