// The picture loader: decodes the first image of a GIF file, by name, into a
// picture of that image's own rectangle. Per-pixel transparency comes from the
// transparent index of the image's graphic-control extension. Interlaced images
// come out in display order; rows of a truncated image that never decoded are
// transparent, and so are the rows from a code beyond the LZW table on. Beyond
// the decoded-frame budget (Picture.h) the picture keeps the image's
// compressed data, when that is the smaller, and decodes it when read.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/gif/Picture.h"

namespace velmora {

// An empty name gives the empty picture (nullptr, Handle 0). A file that holds
// no decodable image, or an image beyond kMaxSurfacePixels, is InvalidPicture;
// a missing file is FileNotFound; OutOfMemory only when memory runs out, and
// only after the image could not be kept compressed either.
PictureRef LoadPicture(std::string_view path);
// The same for a file the caller holds open (one that may have no name any
// more), read from its start; `name` is what the errors name. A failing read
// is the platform's error (Device I/O error ...), never a cut-off image.
PictureRef LoadPicture(int fd, std::string_view name);
// The same for a file the caller has just written: its first `length` bytes
// are the GIF, and whatever lies behind them is not read. The file is neither
// measured nor examined (a writer knows what it wrote), so a picture costs one
// read.
PictureRef LoadPicture(int fd, std::string_view name, std::size_t length);

}  // namespace velmora
