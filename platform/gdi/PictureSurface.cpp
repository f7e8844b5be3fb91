// Picture surfaces.
#include "platform/gdi/PictureSurface.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/base/Limits.h"
#include "platform/base/Rounding.h"

namespace velmora {
namespace {

int PixelsOf(double extent) { return std::max(0, RoundToInt32(extent)); }

void CheckSize(double width, double height) {
  if (!(width >= 0) || !(height >= 0)) Raise(ErrorCode::InvalidPropertyValue);
  if (width > static_cast<double>(kMaxSurfacePixels) || height > static_cast<double>(kMaxSurfacePixels)) {
    Raise(ErrorCode::OutOfMemory);
  }
  CheckedPixelCount(PixelsOf(width), PixelsOf(height));
}

}  // namespace

PictureSurface::PictureSurface(const SurfaceSettings& settings)
    : left_(settings.left),
      top_(settings.top),
      width_(settings.width),
      height_(settings.height),
      back_color_(settings.back_color & kColorBits),
      fore_color_(settings.fore_color & kColorBits),
      visible_(settings.visible),
      auto_size_(settings.auto_size),
      draw_style_(settings.draw_style),
      tag_(settings.tag) {
  CheckSize(width_, height_);
  image_ = std::make_unique<Bitmap>(PixelFormat::Color, PixelsOf(width_), PixelsOf(height_), back_color_);
  context_ = std::make_unique<gdi::SurfaceContext>(*image_, back_color_, fore_color_);
}

PictureSurface::~PictureSurface() = default;

SurfaceSettings PictureSurface::settings() const {
  SurfaceSettings copy;
  copy.left = left_;
  copy.top = top_;
  copy.width = width_;
  copy.height = height_;
  copy.back_color = back_color_;
  copy.fore_color = fore_color_;
  copy.visible = visible_;
  copy.auto_size = auto_size_;
  copy.draw_style = draw_style_;
  copy.tag = tag_;
  return copy;
}

void PictureSurface::BackColor(Color color) {
  back_color_ = color & kColorBits;
  gdi::SetBkColor(hDC(), back_color_);
  Repaint();
}

void PictureSurface::ForeColor(Color color) {
  fore_color_ = color & kColorBits;
  gdi::SetTextColor(hDC(), fore_color_);
}

void PictureSurface::Cls() { Repaint(); }

void PictureSurface::Refresh() {
  ++refresh_count_;
  if (!presenter_) return;
  const ChangeLog& changes = image_->changes();
  const pixels::Area whole{0, 0, image_->width(), image_->height()};
  const pixels::Area changed = presented_ && presented_id_ == changes.id()
                                   ? changes.Since(presented_serial_, whole)
                                   : whole;
  presented_ = true;
  presented_id_ = changes.id();
  presented_serial_ = changes.serial();
  image_->SettleForReading();
  presenter_(*image_, changed);
}

void PictureSurface::Left(double value) { left_ = value; }
void PictureSurface::Top(double value) { top_ = value; }

void PictureSurface::Width(double value) { Move(left_, top_, value, height_); }
void PictureSurface::Height(double value) { Move(left_, top_, width_, value); }

void PictureSurface::Move(double left, double top, double width, double height) {
  CheckSize(width, height);
  ResizeImage(width, height);
  left_ = left;
  top_ = top;
}

void PictureSurface::ResizeImage(double width, double height) {
  image_->Resize(PixelsOf(width), PixelsOf(height), back_color_);
  width_ = width;
  height_ = height;
}

void PictureSurface::Repaint() { image_->ShowPictureOver(picture_, back_color_); }

void PictureSurface::LineFilledBox(double x1, double y1, double dx, double dy, Color color) {
  const std::int64_t ax = RoundToInt32(x1);
  const std::int64_t ay = RoundToInt32(y1);
  const std::int64_t bx = RoundToInt32(x1 + dx);
  const std::int64_t by = RoundToInt32(y1 + dy);
  const std::int64_t left = std::max<std::int64_t>(0, std::min(ax, bx));
  const std::int64_t top = std::max<std::int64_t>(0, std::min(ay, by));
  const std::int64_t right = std::min<std::int64_t>(image_->width() - 1, std::max(ax, bx));
  const std::int64_t bottom = std::min<std::int64_t>(image_->height() - 1, std::max(ay, by));
  if (left > right || top > bottom) return;
  image_->FillRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                   static_cast<int>(bottom - top + 1), color);
}

void PictureSurface::Picture(PictureRef picture) {
  if (auto_size_ && picture) {
    CheckSize(picture->width(), picture->height());
    picture_ = std::move(picture);
    // The old image is about to be replaced: drop it first, so the resize
    // has nothing to keep.
    image_->Fill(back_color_);
    ResizeImage(picture_->width(), picture_->height());
  } else {
    picture_ = std::move(picture);
  }
  Repaint();
}

void PictureSurface::DrawStyle(std::int32_t value) {
  if (value < 0 || value > 6) Raise(ErrorCode::InvalidPropertyValue);
  draw_style_ = static_cast<std::int16_t>(value);
}

void PictureSurface::NotifyMouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
  if (mouse_up_) mouse_up_(button, shift, x, y);
}

}  // namespace velmora
