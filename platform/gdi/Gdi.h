// GDI-like raster operations over drawing contexts and bitmaps. Handles live
// in a per-thread table (the control is apartment-threaded), which reports how
// many objects are alive so tests can prove nothing leaks.
//
// Conversion rules of BitBlt between formats:
//   colour -> mono: a source pixel equal to the source context's background
//                   colour becomes 1 (white), every other pixel 0 (black).
//   mono -> colour: 1 takes the destination context's background colour,
//                   0 its text colour.
// Every copy is clipped to both bitmaps; nothing outside either is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/pixels/Bitmap.h"
#include "platform/Color.h"

namespace velmora::gdi {

enum class HDC : std::uint32_t {};
enum class HBITMAP : std::uint32_t {};
inline constexpr HDC kNoDC{};
inline constexpr HBITMAP kNoBitmap{};
inline constexpr Color CLR_INVALID = 0xFFFFFFFF;

inline constexpr std::uint32_t SRCCOPY = 0xCC0020;   // D = S
inline constexpr std::uint32_t SRCAND = 0x8800C6;    // D = D AND S
inline constexpr std::uint32_t SRCERASE = 0x440328;  // D = S AND (NOT D)
inline constexpr std::uint32_t SRCPAINT = 0xEE0086;  // D = D OR S

// A new memory context; with kNoDC as reference its selected image is a
// one-pixel monochrome stock bitmap. kNoDC on failure.
HDC CreateCompatibleDC(HDC reference);
// A bitmap of the format of the context's selected bitmap (monochrome for a
// new memory context). kNoBitmap on failure: bad context, size <= 0, or beyond
// kMaxSurfacePixels.
HBITMAP CreateCompatibleBitmap(HDC context, int width, int height);
// Selects the bitmap into the context and returns the one it replaces;
// kNoBitmap on failure (bad handle, bitmap selected elsewhere, or a surface's
// own context, which keeps its image).
HBITMAP SelectObject(HDC context, HBITMAP bitmap);
// Returns the previous colour, CLR_INVALID on a bad context.
Color SetBkColor(HDC context, Color color);
Color GetBkColor(HDC context);
Color SetTextColor(HDC context, Color color);
Color GetTextColor(HDC context);
// False on a bad handle, an unknown raster operation, or when storage for
// the destination cannot be had. Source and destination may be the same
// image, overlapping: the source is read as it was before the copy.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
            std::uint32_t rop);
// False for a bad handle, a stock object, or a bitmap still selected.
bool DeleteObject(HBITMAP bitmap);

// Whether the last BitBlt or CreateCompatibleBitmap of this thread that
// failed did so for want of memory (what GetLastError would tell).
bool LastFailureWasMemory() noexcept;
// The error of a raster operation that failed: OutOfMemory when memory ran
// out, RasterFailure otherwise.
[[noreturn]] void RaiseRasterFailure();
// False for a bad handle or a context owned by a surface.
bool DeleteDC(HDC context);

// Objects made by CreateCompatibleDC / CreateCompatibleBitmap and not deleted.
std::size_t LiveObjectCount();
// Contexts owned by picture surfaces that still exist.
std::size_t LiveSurfaceContextCount();

// The bitmap selected into a context, or nullptr for a bad handle.
Bitmap* SelectedBitmap(HDC context);

// A surface's own drawing context over a bitmap it owns; the context lives
// as long as this object and cannot be deleted with DeleteDC.
class SurfaceContext {
 public:
  SurfaceContext(Bitmap& image, Color back, Color text);
  ~SurfaceContext();
  SurfaceContext(const SurfaceContext&) = delete;
  SurfaceContext& operator=(const SurfaceContext&) = delete;

  HDC handle() const noexcept { return handle_; }
  // The surface replaced its image object (for instance after a resize).
  void Rebind(Bitmap& image);

 private:
  HDC handle_;
  std::uint64_t table_id_ = 0;  // the thread's table the handle belongs to
};

// Owners for objects made by the calls above, released on every way out.
class ScopedDC {
 public:
  explicit ScopedDC(HDC context) noexcept : context_(context) {}
  ~ScopedDC() { if (context_ != kNoDC) DeleteDC(context_); }
  ScopedDC(const ScopedDC&) = delete;
  ScopedDC& operator=(const ScopedDC&) = delete;
  HDC get() const noexcept { return context_; }
  explicit operator bool() const noexcept { return context_ != kNoDC; }

 private:
  HDC context_;
};

class ScopedBitmap {
 public:
  explicit ScopedBitmap(HBITMAP bitmap) noexcept : bitmap_(bitmap) {}
  ~ScopedBitmap() { if (bitmap_ != kNoBitmap) DeleteObject(bitmap_); }
  ScopedBitmap(const ScopedBitmap&) = delete;
  ScopedBitmap& operator=(const ScopedBitmap&) = delete;
  HBITMAP get() const noexcept { return bitmap_; }
  explicit operator bool() const noexcept { return bitmap_ != kNoBitmap; }

 private:
  HBITMAP bitmap_;
};

// Selects a bitmap for the life of the object and puts the old one back.
class ScopedSelection {
 public:
  ScopedSelection(HDC context, HBITMAP bitmap) noexcept
      : context_(context), previous_(SelectObject(context, bitmap)) {}
  ~ScopedSelection() { if (previous_ != kNoBitmap) SelectObject(context_, previous_); }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;
  explicit operator bool() const noexcept { return previous_ != kNoBitmap; }

 private:
  HDC context_;
  HBITMAP previous_;
};

}  // namespace velmora::gdi
