// Picture surfaces.
#include "platform/gdi/PictureSurface.h"

#include <algorithm>
#include <charconv>
#include <new>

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

// The thread's image objects that belong to no surface, together: a surface
// giving its image up reaches both at once.
struct ThreadImages {
  // What the context of a surface without its image object is bound to: an
  // empty image (nothing reaches a surface's context but through hDC(),
  // which makes the image first).
  Bitmap none{PixelFormat::Color, 0, 0};
  // The image object a surface gave up last on this thread, emptied: the
  // frame step gives up one slot's image and makes the next slot's at once,
  // so the object goes round instead of through the heap every step.
  std::unique_ptr<Bitmap> spare;
};

ThreadImages& Images() {
  thread_local ThreadImages images;
  return images;
}

Bitmap& NoImage() { return Images().none; }

}  // namespace

PictureSurface::PictureSurface(const SurfaceSettings& settings)
    : context_(NoImage(), settings.back_color & kColorBits, settings.fore_color & kColorBits),
      back_color_(settings.back_color & kColorBits),
      fore_color_(settings.fore_color & kColorBits),
      draw_style_(settings.draw_style),
      visible_(settings.visible),
      auto_size_(settings.auto_size),
      left_(settings.left),
      top_(settings.top),
      width_(settings.width),
      height_(settings.height) {
  CheckSize(width_, height_);
  Tag(settings.tag);
}

PictureSurface::~PictureSurface() = default;

void PictureSurface::MakeImage() const {
  if (image_) return;
  std::unique_ptr<Bitmap> image = std::move(Images().spare);
  if (image) {
    image->Reset(PixelFormat::Color, PixelsOf(width_), PixelsOf(height_), back_color_);
  } else {
    try {
      image = std::make_unique<Bitmap>(PixelFormat::Color, PixelsOf(width_), PixelsOf(height_), back_color_);
    } catch (const std::bad_alloc&) {
      Raise(ErrorCode::OutOfMemory);
    }
  }
  if (picture_) image->ShowPictureOver(picture_, back_color_);
  image_ = std::move(image);
  context_.Rebind(*image_);
  MarkPlainPicture();
}

void PictureSurface::MarkPlainPicture() const noexcept {
  plain_picture_ = true;
  plain_serial_ = image_->changes().serial();
}

bool PictureSurface::ReleaseImage() noexcept {
  if (!image_) return true;
  if (!plain_picture_ || image_->changes().serial() != plain_serial_) return false;
  if (gdi::GetBkColor(context_.handle()) != back_color_ || gdi::GetTextColor(context_.handle()) != fore_color_) {
    return false;
  }
  ThreadImages& images = Images();
  context_.Rebind(images.none);
  std::unique_ptr<Bitmap>& spare = images.spare;
  if (!spare) {
    // Kept without its picture and pixels, which go back now.
    image_->Fill(back_color_);
    spare = std::move(image_);
  }
  image_.reset();
  return true;
}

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
  gdi::SetBkColor(context_.handle(), back_color_);
  Repaint();
}

void PictureSurface::ForeColor(Color color) {
  fore_color_ = color & kColorBits;
  gdi::SetTextColor(context_.handle(), fore_color_);
}

void PictureSurface::Cls() { Repaint(); }

void PictureSurface::Present() {
  if (!links_->presenter) return;
  Links& links = *links_;
  if (!image_) MakeImage();
  const ChangeLog& changes = image_->changes();
  const pixels::Area whole{0, 0, image_->width(), image_->height()};
  const pixels::Area changed = links.presented && links.presented_id == changes.id()
                                   ? changes.Since(links.presented_serial, whole)
                                   : whole;
  links.presented = true;
  links.presented_id = changes.id();
  links.presented_serial = changes.serial();
  image_->SettleForReading();
  links.presenter(*image_, changed);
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
  const int old_width = PixelsOf(width_);
  const int old_height = PixelsOf(height_);
  const int new_width = PixelsOf(width);
  const int new_height = PixelsOf(height);
  // Pixels the resize adds are the background colour, also where the
  // picture reaches: an image not made stays the picture over the colour
  // only when the picture reaches into none of them.
  const bool picture_beyond =
      picture_ && ((new_width > old_width && picture_->width() > old_width && new_height > 0) ||
                   (new_height > old_height && picture_->height() > old_height && new_width > 0));
  if (!image_ && picture_beyond) MakeImage();
  if (image_) {
    const bool was_plain = plain_picture_ && image_->changes().serial() == plain_serial_;
    image_->Resize(new_width, new_height, back_color_);
    if (was_plain && !picture_beyond) {
      MarkPlainPicture();
    } else {
      plain_picture_ = false;
    }
  }
  width_ = width;
  height_ = height;
}

void PictureSurface::Repaint() {
  if (!image_) return;  // the picture over the background colour already
  image_->ShowPictureOver(picture_, back_color_);
  MarkPlainPicture();
}

void PictureSurface::LineFilledBox(double x1, double y1, double dx, double dy, Color color) {
  MakeImage();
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
    // The old image is about to be replaced: drop it first, so the resize
    // has nothing to keep.
    picture_ = nullptr;
    if (image_) {
      image_->Fill(back_color_);
      MarkPlainPicture();
    }
    ResizeImage(picture->width(), picture->height());
    picture_ = std::move(picture);
  } else {
    picture_ = std::move(picture);
  }
  Repaint();
}

void PictureSurface::Tag(std::string value) {
  std::int32_t number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, status] = std::from_chars(value.data(), end, number);
  const bool is_number = status == std::errc() && stop == end;
  tag_ = std::move(value);
  tag_is_number_ = is_number;
  tag_number_ = is_number ? number : 0;
}

void PictureSurface::DrawStyle(std::int32_t value) {
  if (value < 0 || value > 6) Raise(ErrorCode::InvalidPropertyValue);
  draw_style_ = static_cast<std::int16_t>(value);
}

void PictureSurface::NotifyMouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
  if (links_ && links_->mouse_up) links_->mouse_up(button, shift, x, y);
}

}  // namespace velmora
