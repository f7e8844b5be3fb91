// A picture surface: a rectangle with a persistent image that its drawing
// context reads and writes even while hidden. Positions and sizes are
// floating point, in pixels of the container; there is no border, so the inner
// (scale) size equals the outer size. Nothing drawn is seen before Refresh,
// which hands the finished image to the presenter (the host, for the display).
//
// The image object is made when first needed (its context, or the image
// itself, is asked for): until then, and after ReleaseImage, the image is
// exactly its picture over the background colour, which is all most
// surfaces (the frame slots) ever show, and costs no bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/pixels/Bitmap.h"
#include "platform/Color.h"
#include "platform/gdi/Gdi.h"
#include "platform/gif/Picture.h"

namespace velmora {

struct SurfaceSettings {
  double left = 0;
  double top = 0;
  double width = 1;   // pixels
  double height = 1;  // pixels
  Color back_color = kWhite;
  Color fore_color = kBlack;
  bool visible = true;
  bool auto_size = false;  // takes the size of its picture
  std::int16_t draw_style = 0;
  std::string tag;
};

class PictureSurface {
 public:
  // `changed` holds every pixel changed since the previous presentation.
  using Presenter = std::function<void(const Bitmap& image, const pixels::Area& changed)>;
  using MouseUpHandler = std::function<void(std::int16_t button, std::int16_t shift, float x, float y)>;

  // Throws OutOfMemory for a size beyond kMaxSurfacePixels.
  explicit PictureSurface(const SurfaceSettings& settings);
  ~PictureSurface();
  PictureSurface(const PictureSurface&) = delete;
  PictureSurface& operator=(const PictureSurface&) = delete;

  // The settings a copy of this surface starts with (no picture, no image).
  SurfaceSettings settings() const;

  // Background colour: the context's background. Setting it erases what was
  // drawn and shows the picture over the new colour at once.
  Color BackColor() const noexcept { return back_color_; }
  void BackColor(Color color);
  // Foreground colour: the context's text colour.
  Color ForeColor() const noexcept { return fore_color_; }
  void ForeColor(Color color);

  // Erases what was drawn: the picture over the background colour.
  void Cls();
  // Shows the persistent image now (hands it to the presenter, if any).
  void Refresh() {
    ++refresh_count_;
    if (links_) Present();
  }

  // The image is made first if it is not there.
  gdi::HDC hDC() const {
    if (!image_) MakeImage();
    return context_.handle();
  }

  double ScaleWidth() const noexcept { return width_; }
  double ScaleHeight() const noexcept { return height_; }
  double Left() const noexcept { return left_; }
  double Top() const noexcept { return top_; }
  double Width() const noexcept { return width_; }
  double Height() const noexcept { return height_; }
  void Left(double value);
  void Top(double value);
  // Negative: InvalidPropertyValue; beyond kMaxSurfacePixels: OutOfMemory.
  // Either leaves the surface as it was.
  void Width(double value);
  void Height(double value);
  void Move(double left, double top, double width, double height);

  // A filled box in `color` from (x1, y1) to (x1 + dx, y1 + dy), both corners
  // included, clipped to the image.
  void LineFilledBox(double x1, double y1, double dx, double dy, Color color);

  // Shown at the origin over the background colour; an auto-sized surface
  // takes the picture's size. nullptr (Handle 0) removes the picture.
  const PictureRef& Picture() const noexcept { return picture_; }
  void Picture(PictureRef picture);

  const std::string& Tag() const noexcept { return tag_; }
  void Tag(std::string value);
  // The tag read as a whole decimal number in 32 bits (as std::from_chars
  // reads one, every character of it), if it is one. Read when the tag is
  // set: a frame step asks for its slot's delay every frame.
  std::optional<std::int32_t> TagNumber() const noexcept {
    if (!tag_is_number_) return std::nullopt;
    return tag_number_;
  }
  // 0 .. 6; anything else is refused with InvalidPropertyValue.
  std::int16_t DrawStyle() const noexcept { return draw_style_; }
  void DrawStyle(std::int32_t value);
  bool Visible() const noexcept { return visible_; }
  void Visible(bool value) { visible_ = value; }

  void SetPresenter(Presenter presenter) {
    MadeLinks().presenter = std::move(presenter);
    PresentWholeNext();
  }
  // The next presentation reports the whole image as changed (for a new
  // receiver that holds nothing of it yet).
  void PresentWholeNext() noexcept {
    if (links_) links_->presented = false;
  }
  void SetMouseUpHandler(MouseUpHandler handler) { MadeLinks().mouse_up = std::move(handler); }
  // The platform's notice of a mouse button released over the surface.
  void NotifyMouseUp(std::int16_t button, std::int16_t shift, float x, float y);

  // The persistent image, as drawn so far (not necessarily shown yet); made
  // first if it is not there.
  const Bitmap& image() const {
    if (!image_) MakeImage();
    return *image_;
  }
  Bitmap& image() {
    if (!image_) MakeImage();
    return *image_;
  }
  std::uint64_t refresh_count() const noexcept { return refresh_count_; }

  // Gives the image object up while it shows only the picture over the
  // background colour (nothing else was drawn on it, and its context has
  // the surface's colours); the next use makes it again, alike. Returns
  // whether it was given up.
  bool ReleaseImage() noexcept;
  bool image_made() const noexcept { return image_ != nullptr; }
  // Pixel storage the image holds (0 while it is not made).
  std::size_t image_storage_bytes() const noexcept { return image_ ? image_->storage_bytes() : 0; }

 private:
  // Asked for many times a frame step, mostly of a surface that has its
  // image: the callers above test for it inline, and only a missing image
  // costs a call.
  void MakeImage() const;
  // Refresh of a surface that has links: to its presenter, if any.
  void Present();
  void ResizeImage(double width, double height);
  void Repaint();
  // The image now shows exactly the picture over the background colour.
  void MarkPlainPicture() const noexcept;

  // What only a shown or refreshed surface has (the display, the work
  // surfaces; never a frame slot): its presenter and what it presented last,
  // its mouse handler, its count of refreshes. Made when first needed.
  struct Links {
    Presenter presenter;
    bool presented = false;         // the image was presented, as it stood at
    std::uint64_t presented_id = 0;  // this change log's serial
    std::uint64_t presented_serial = 0;
    MouseUpHandler mouse_up;
  };
  Links& MadeLinks() {
    if (!links_) links_ = std::make_unique<Links>();
    return *links_;
  }

  // What a frame step reads of a work surface or the display comes first,
  // within 64 bytes: with many controls on a thread each step meets its
  // surfaces cold, and one cache line then serves it (see Children).
  mutable std::unique_ptr<Bitmap> image_;  // null: the picture over the background colour
  mutable gdi::SurfaceContext context_;    // bound to the image while there is one
  std::unique_ptr<Links> links_;
  // Counted here, not in the links: a surface refreshed with no presenter
  // (the sprite, every frame step) reaches no other memory.
  std::uint64_t refresh_count_ = 0;
  // While `plain_picture_`, the image showed only the picture over the
  // background colour as its change log stood at `plain_serial_`.
  mutable std::uint64_t plain_serial_ = 0;
  Color back_color_;
  Color fore_color_;
  std::int16_t draw_style_;
  mutable bool plain_picture_ = false;
  bool visible_;
  bool auto_size_;
  // Then what a frame slot has besides.
  PictureRef picture_;
  double left_;
  double top_;
  double width_;
  double height_;
  std::int32_t tag_number_ = 0;
  bool tag_is_number_ = false;
  std::string tag_;
};

}  // namespace velmora
