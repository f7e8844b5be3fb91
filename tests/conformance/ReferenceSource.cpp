// Reading the reference renderings of one GIF.
#include "tests/conformance/ReferenceSource.h"

namespace velmora::test {
namespace {

// Gives two kinds of reference rendering one interface for fetching frames. Each class does its
// gathering in the constructor, by running ImageMagick into a temporary folder or by reading a
// kept frame list, and opens a frame's image only when Frame asks for it. A failure to render is
// not thrown here but shows in rendered() and note().
class ImageMagickReference : public Reference {
 public:
  explicit ImageMagickReference(const std::filesystem::path& gif) {
    if (!ImageMagickAvailable()) {
      note_ = std::string("ImageMagick not installed at ") + kImageMagick;
      return;
    }
    folder_ = std::make_unique<TempFolder>("velmora-conformance");
    const ImageMagickRendering rendering = RenderImageMagickFrames(gif, folder_->path());
    rendered_ = rendering.exit_status == 0 && rendering.frames > 0;
    // Kept even when the exit status is bad, so frame_count and Frame still cover what was written
    // before the error.
    frames_ = rendering.frames;
    if (!rendered_) {
      note_ = "ImageMagick exit " + std::to_string(rendering.exit_status) + " after " +
              std::to_string(rendering.frames) + " frames";
    }
  }

  std::string kind() const override { return "ImageMagick"; }
  bool rendered() const override { return rendered_; }
  std::string note() const override { return note_; }
  int frame_count() const override { return frames_; }
  std::optional<RgbImage> Frame(int index) const override {
    if (!folder_ || index < 0 || index >= frames_) return std::nullopt;
    return ReadPpm(folder_->path() / ImageMagickFrameName(index));
  }

 private:
  // A member rather than a local of the constructor, because Frame reads the images from it later.
  // Null when ImageMagick is not installed.
  std::unique_ptr<TempFolder> folder_;
  bool rendered_ = false;
  int frames_ = 0;
  std::string note_;
};

class SecondDecoderReference : public Reference {
 public:
  explicit SecondDecoderReference(const std::filesystem::path& folder) {
    // An empty path joined with the list's name would point into the working directory, so it is
    // left as "not present".
    if (!folder.empty()) frames_ = ReadWuffsFrames(folder);
  }

  std::string kind() const override { return "wuffs"; }
  bool rendered() const override { return frames_.present; }
  std::string note() const override {
    if (!frames_.present) return "no second reference";
    return "wuffs canvas " + std::to_string(frames_.canvas_width) + "x" + std::to_string(frames_.canvas_height);
  }
  int frame_count() const override { return static_cast<int>(frames_.pngs.size()); }
  std::optional<RgbImage> Frame(int index) const override {
    if (index < 0 || index >= frame_count()) return std::nullopt;
    const std::string& png = frames_.pngs[static_cast<std::size_t>(index)];
    // An empty name marks a frame that was listed without a picture. It still takes up its index.
    if (png.empty()) {
      // A canvas without pixels has no PNG to keep, and shows nothing.
      if (frames_.canvas_width == 0 || frames_.canvas_height == 0) {
        return RgbImage{frames_.canvas_width, frames_.canvas_height, {}};
      }
      return std::nullopt;
    }
    return ReadPngOverWhite(frames_.folder / png);
  }

 private:
  WuffsFrames frames_;
};

}  // namespace

std::unique_ptr<Reference> RenderWithImageMagick(const std::filesystem::path& gif) {
  return std::make_unique<ImageMagickReference>(gif);
}

std::unique_ptr<Reference> WuffsFramesIn(const std::filesystem::path& folder) {
  return std::make_unique<SecondDecoderReference>(folder);
}

}  // namespace velmora::test
