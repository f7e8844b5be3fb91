// The control object: its children, creation, the display fit, the write-only
// BackColor, the mouse-up relay and the host's side of the link.
#include "control/Kestrix.h"

#include <algorithm>
#include <utility>

#include "control/Children.h"
#include "control/FrameDelay.h"
#include "control/HostDisplay.h"
#include "platform/Error.h"
#include "platform/base/Rounding.h"

namespace velmora {
namespace {

SurfaceSettings DisplaySettings() {
  SurfaceSettings settings;
  settings.width = Kestrix::kDefaultWidthTwips / 15.0;
  settings.height = Kestrix::kDefaultHeightTwips / 15.0;
  settings.back_color = kWhite;
  settings.visible = true;
  return settings;
}

SurfaceSettings HiddenSettings(Color back, Color fore) {
  SurfaceSettings settings;
  settings.width = 16;
  settings.height = 16;
  settings.back_color = back;
  settings.fore_color = fore;
  settings.visible = false;
  return settings;
}

// Slot 0: hidden, white, at (0, 0) of the container, 129 x 105 until a
// picture sizes it, disposal 0, no delay text.
SurfaceSettings SlotTemplateSettings() {
  SurfaceSettings settings;
  settings.width = 129;
  settings.height = 105;
  settings.back_color = kWhite;
  settings.visible = false;
  settings.auto_size = true;
  return settings;
}

// The display to the host as plain pixels: its own rows, lent (see
// Bitmap::Lend), with what changed since the host's previous present (all
// of it after a present it missed). The host reads them until the next
// present, so the loan stays frozen from the present on (a change moves the
// display off the rows the host holds) until a frame step that ends in a
// present to this host opens it (OpenDisplayForStep). A present asked for
// while the host's own runs (a call it made from there changed the display)
// follows when that one returns.
void ShowHost(Kestrix::Children& c, const pixels::Area& changed) {
  if (c.presenting) {
    c.present_again = true;
    c.pending_area = pixels::Bounds(c.pending_area, changed);
    return;
  }
  c.presenting = true;
  struct Done {
    Kestrix::Children& c;
    ~Done() {
      c.presenting = false;
      // The area is empty unless a present is still owed (it is taken
      // whenever one is), so the usual present leaves its line alone.
      if (c.present_again) c.pending_area = {};
      c.present_again = false;
    }
  } done{c};
  Bitmap& display = c.Picture7.image();
  pixels::Area area = changed;
  while (true) {
    if (!c.host->TakesDisplay()) {
      c.shown.MarkStale();
      display.FreezeLoan(true);
      return;
    }
    const pixels::Area shown = c.shown.Share(display, area);
    display.FreezeLoan(true);
    c.host->PresentChanged(c.shown.view(), DisplayArea{shown.left, shown.top, shown.right, shown.bottom});
    if (!c.present_again) return;
    c.present_again = false;
    area = std::exchange(c.pending_area, {});
  }
}

}  // namespace

void OpenDisplayForStep(Kestrix::Children& c) {
  c.Picture7.image().FreezeLoan(c.presenting || !c.host->TakesDisplay());
}

void PrepareStepSurfaces(Kestrix::Children& c, const PictureSurface& slot) {
  if (c.drawn_slot != 0 && c.drawn_slot != c.CurrentFrame && c.Image1.IsLoaded(c.drawn_slot)) {
    c.Image1(c.drawn_slot).ReleaseImage();
  }
  c.drawn_slot = c.CurrentFrame;
  const int width = std::clamp(RoundToInt32(slot.ScaleWidth()), 0, std::max(0, c.module.GifWidth));
  const int height = std::clamp(RoundToInt32(slot.ScaleHeight()), 0, std::max(0, c.module.GifHeight));
  const auto fit = [width, height](PictureSurface& work) {
    const Bitmap& image = work.image();
    if (image.width() == width && image.height() == height) return;
    work.Cls();  // nothing of it is kept, so the new size needs no copy
    work.Move(work.Left(), work.Top(), width, height);
  };
  fit(c.Picture5);
  fit(c.Picture2);
  fit(c.Picture6);
}

void PresentWholeDisplay(Kestrix& control) {
  Kestrix::Children& c = Inside(control);
  const Bitmap& image = c.Picture7.image();
  ShowHost(c, {0, 0, image.width(), image.height()});
}

Kestrix::Children::Children(Kestrix& owner)
    : host(&unsited),
      Image1(SlotTemplateSettings()),
      Timer1([&owner] { owner.TimerTick(); }),
      Picture7(DisplaySettings()),
      Picture5(HiddenSettings(kWhite, kBlack)),
      Picture2(HiddenSettings(kWhite, kBlack)),
      Picture6(HiddenSettings(kBlack, kWhite)),
      Picture1(HiddenSettings(kWhite, kBlack)) {}

Kestrix::Kestrix(HostLink* host) : children_(std::make_unique<Children>(*this)) {
  Children& c = *children_;
  if (host) c.host = host;
  c.Picture7.SetPresenter([&c](const Bitmap&, const pixels::Area& changed) { ShowHost(c, changed); });
  c.Picture7.SetMouseUpHandler(
      [this](std::int16_t button, std::int16_t shift, float x, float y) { RelayMouseUp(button, shift, x, y); });
  InitializeControl();
  FitDisplay();
}

Kestrix::~Kestrix() = default;

void Kestrix::Site(HostLink* host) {
  children_->host = host ? host : &children_->unsited;
  // The previous host's view is given up (see DisplayView).
  children_->Picture7.image().EndLoan();
  children_->Picture7.PresentWholeNext();
  FitDisplay();
}

void Kestrix::InitializeControl() {
  Children& c = *children_;
  c.Picture7.BackColor(kWhite);
  c.module.FrameSeparator = std::string("\x00\x21\xF9", 3);
  c.module.GifTrailer = std::string("\x3B", 1);
}

void Kestrix::FitDisplay() {
  const double width = ScaleWidth();
  const double height = ScaleHeight();
  children_->Picture7.Move(0, 0, width, height);
}

void Kestrix::BackColor(Color color) {
  // The new colour shows at once, not only with the next frame.
  children_->Picture7.BackColor(color);
  children_->Picture7.Refresh();
}

void Kestrix::RelayMouseUp(std::int16_t Button, std::int16_t Shift, float x, float y) {
  // The host gets copies: what its handler writes into them goes nowhere.
  std::int16_t button = Button;
  std::int16_t shift = Shift;
  float pointer_x = x;
  float pointer_y = y;
  children_->host->MouseUp(button, shift, pointer_x, pointer_y);
}

void Kestrix::SetExtent(double width_twips, double height_twips) {
  ApplyExtent(width_twips, height_twips);
  children_->host->ExtentChanged(width_twips, height_twips);
}

void Kestrix::ApplyExtent(double width_twips, double height_twips) {
  Children& c = *children_;
  if (!(width_twips >= 0) || !(height_twips >= 0)) Raise(ErrorCode::InvalidPropertyValue);
  const double old_width = c.extent_width_twips;
  const double old_height = c.extent_height_twips;
  c.extent_width_twips = width_twips;
  c.extent_height_twips = height_twips;
  try {
    FitDisplay();
  } catch (const Error&) {
    // A display the platform refuses (too large) leaves the extent as it was.
    c.extent_width_twips = old_width;
    c.extent_height_twips = old_height;
    throw;
  }
}

double Kestrix::ExtentWidthTwips() const noexcept { return children_->extent_width_twips; }
double Kestrix::ExtentHeightTwips() const noexcept { return children_->extent_height_twips; }

double Kestrix::ScaleWidth() const { return children_->extent_width_twips / children_->host->TwipsPerPixelX(); }
double Kestrix::ScaleHeight() const {
  return children_->extent_height_twips / children_->host->TwipsPerPixelY();
}

void Kestrix::HostMouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
  // The display covers the whole control, so every release over the control
  // is a release over the display.
  Children& c = *children_;
  if (x < 0 || y < 0 || x >= c.Picture7.ScaleWidth() || y >= c.Picture7.ScaleHeight()) return;
  c.Picture7.NotifyMouseUp(button, shift, x, y);
}

std::int32_t Kestrix::FrameCount() const noexcept { return children_->module.TotalFrames; }
std::int32_t Kestrix::LogicalWidth() const noexcept { return children_->module.GifWidth; }
std::int32_t Kestrix::LogicalHeight() const noexcept { return children_->module.GifHeight; }
std::int32_t Kestrix::CurrentFrameNumber() const noexcept { return children_->CurrentFrame; }

Kestrix::FrameInfo Kestrix::Frame(std::int32_t n) const {
  const Children& c = *children_;
  if (n < 1 || n > c.module.TotalFrames) Raise(ErrorCode::ElementMissing);
  const PictureSurface& slot = c.Image1(n);
  const std::optional<std::int32_t> delay_ms = DelayOf(slot);
  if (!delay_ms) Raise(ErrorCode::TypeMismatch);
  return FrameInfo{*delay_ms, slot.DrawStyle(), slot.Left(), slot.Top(), slot.Width(), slot.Height()};
}

}  // namespace velmora
