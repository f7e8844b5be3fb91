// The reference renderings of one GIF, over white: ImageMagick's coalesced
// frames, and the second decoder's frames kept beside the corpus. Frames are
// read one at a time, so long animations never sit in memory whole.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/conformance/WuffsReference.h"
#include "tests/support/ReferenceFrames.h"

namespace velmora::test {

class Reference {
 public:
  virtual ~Reference() = default;
  // "ImageMagick" or "wuffs".
  virtual std::string kind() const = 0;
  // Whether it rendered the file at all; when not, note() says why.
  virtual bool rendered() const = 0;
  virtual std::string note() const = 0;
  virtual int frame_count() const = 0;
  // Frame `index` (0-based) over white; nullopt when the reference keeps only
  // a checksum of that frame or it cannot be read.
  virtual std::optional<RgbImage> Frame(int index) const = 0;
};

// ImageMagick's rendering; not rendered when it exits with an error (it gave
// up on the file or reported it corrupt) or writes no frame.
std::unique_ptr<Reference> RenderWithImageMagick(const std::filesystem::path& gif);

// The second decoder's frames in `folder`; not rendered when the folder has
// no frame list.
std::unique_ptr<Reference> WuffsFramesIn(const std::filesystem::path& folder);

}  // namespace velmora::test
