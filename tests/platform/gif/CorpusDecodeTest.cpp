// Every image of every real GIF file of the shared corpus, written as a frame
// file of its own and decoded by the picture loader, against giflib decoding
// the whole file row by row: every image giflib decodes whole comes out with
// the same indices; images giflib gives up on keep at least the rows giflib
// kept, with the same indices. The one place where we decode less than giflib
// is a code beyond the LZW table, where giflib goes on with made-up indices
// and we end the image: those rows are counted and checked up to that code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/gif/GifLzw.h"
#include "platform/gif/PictureLoader.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/platform/gif/GiflibDecode.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELMORA_SHARED_DIR) / "corpus";

// Where one image's bytes lie in its file.
struct ImageBytes {
  std::size_t begin = 0;  // the image separator
  std::size_t data = 0;   // the first sub-block
  std::size_t end = 0;    // after the data terminator, or the end of the file
  int min_code_size = 0;
};

std::size_t TableBytes(std::uint8_t packed) { return (packed & 0x80) ? std::size_t{3} << ((packed & 7) + 1) : 0; }

// The images in file order, walking the blocks as giflib reads them; the walk
// stops at the trailer, at a byte that starts no block, or at the end.
std::vector<ImageBytes> WalkImages(const Bytes& file, std::size_t& header_length) {
  std::vector<ImageBytes> images;
  header_length = file.size() < 13 ? file.size() : std::min(file.size(), 13 + TableBytes(file[10]));
  std::size_t at = header_length;
  // Offset after the sub-blocks starting at `from`.
  auto sub_blocks = [&](std::size_t from) {
    while (from < file.size() && file[from] != 0) from += 1 + file[from];
    return std::min(from + 1, file.size());
  };
  while (at < file.size()) {
    if (file[at] == 0x21 && at + 1 < file.size()) {
      at = sub_blocks(at + 2);
    } else if (file[at] == 0x2C && at + 10 <= file.size()) {
      ImageBytes image;
      image.begin = at;
      at += 10 + TableBytes(file[at + 9]);
      if (at >= file.size()) break;
      image.min_code_size = file[at];
      image.data = at + 1;
      at = sub_blocks(at + 1);
      image.end = at;
      images.push_back(std::move(image));
    } else {
      break;
    }
  }
  return images;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> CorpusGifs() {
  std::vector<fs::path> gifs;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus / "public")) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && extension == ".gif") gifs.push_back(entry.path());
  }
  std::sort(gifs.begin(), gifs.end());
  return gifs;
}

// The rows, in display order, of the first `rows` rows in stored order.
std::vector<int> FirstRows(int rows, int height, bool interlaced) {
  std::vector<int> out;
  for (int stored = 0; stored < rows && stored < height; ++stored) {
    out.push_back(interlaced ? gif::InterlacedDisplayRow(stored, height) : stored);
  }
  return out;
}

TEST(CorpusDecode, EveryImageGiflibDecodesComesOutTheSame) {
  if (!fs::exists(kCorpus / "public")) GTEST_SKIP() << "no corpus at " << kCorpus << ": skipped";
  TempFolder folder("velmora-corpus-decode");
  const std::string frame_path = (folder / "frame.gif").string();
  int files = 0;
  int whole = 0;
  int partial = 0;
  int past_bad_code = 0;
  for (const fs::path& gif_path : CorpusGifs()) {
    const Bytes file = ReadFile(gif_path);
    const std::vector<ReferenceRows> reference = DecodeRowsWithGiflib(file);
    if (reference.empty()) continue;
    ++files;
    std::size_t header_length = 0;
    const std::vector<ImageBytes> images = WalkImages(file, header_length);
    ASSERT_GE(images.size(), reference.size()) << gif_path;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      SCOPED_TRACE(gif_path.string() + ", image " + std::to_string(i));
      const ReferenceRows& expected = reference[i];
      const ImageBytes& image = images[i];
      Bytes frame(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header_length));
      frame.insert(frame.end(), file.begin() + static_cast<std::ptrdiff_t>(image.begin),
                   file.begin() + static_cast<std::ptrdiff_t>(image.end));
      frame.push_back(0x3B);
      folder.Write("frame.gif", frame);

      const std::size_t count = static_cast<std::size_t>(expected.width) * static_cast<std::size_t>(expected.height);
      const std::span<const std::uint8_t> data(file.data() + image.data, image.end - std::min(image.end, image.data));
      const gif::LzwStop stop = gif::MeasureLzw(data, image.min_code_size, count).stop;
      if (stop == gif::LzwStop::BadCode) ++past_bad_code;
      PictureRef picture;
      try {
        picture = LoadPicture(frame_path);
      } catch (const Error&) {
        // Refused: giflib kept no row of it either, or made its rows up.
        if (stop != gif::LzwStop::BadCode) {
          EXPECT_EQ(expected.rows_decoded, 0);
        }
        continue;
      }
      ASSERT_NE(picture, nullptr);
      ASSERT_EQ(picture->width(), expected.width);
      ASSERT_EQ(picture->height(), expected.height);
      int rows = 0;
      for (int y : FirstRows(expected.height, expected.height, expected.interlaced)) {
        if (!picture->row_present(y)) break;
        ++rows;
      }
      for (int y : FirstRows(expected.height, expected.height, expected.interlaced)) {
        if (picture->row_present(y)) continue;
        for (int x = 0; x < expected.width; ++x) ASSERT_TRUE(picture->IsTransparent(x, y));
      }
      if (stop == gif::LzwStop::BadCode) {
        // The row that the bad code cut short shows its decoded pixels.
        EXPECT_LE(rows, expected.rows_decoded + 1);
      } else if (expected.rows_decoded == expected.height) {
        ++whole;
        EXPECT_EQ(rows, expected.height);
      } else {
        ++partial;
        EXPECT_GE(rows, expected.rows_decoded);
      }
      const int compared = std::min(rows, expected.rows_decoded);
      const std::vector<int> compared_rows = FirstRows(compared, expected.height, expected.interlaced);
      const int compared_last_row = compared_rows.empty() ? -1 : compared_rows.back();
      for (int y : FirstRows(compared, expected.height, expected.interlaced)) {
        // Pixels past the break of a cut-off row are transparent, not giflib's.
        const auto row = picture->row(y);
        for (int x = 0; x < expected.width; ++x) {
          const int want = expected.indices[static_cast<std::size_t>(y) * expected.width + x];
          if (row[x] != want && picture->IsTransparent(x, y) && y == compared_last_row) continue;
          ASSERT_EQ(row[x], want) << "row " << y << ", pixel " << x;
        }
      }
    }
  }
  EXPECT_GT(whole, 0);
  std::cout << "[ corpus   ] " << files << " files: " << whole << " whole images identical, " << partial
            << " cut-off images with giflib's rows, " << past_bad_code
            << " images ended at a code beyond the table\n";
}

}  // namespace
}  // namespace velmora::test
