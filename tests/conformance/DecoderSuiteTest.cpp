// The GIF decoder test suite of the shared corpus (gif-test-suite-pygif): for
// every test its TESTS file names, one cycle is played and the shown frames
// are held to the .conf file's expectations: the frame count, the delay of
// each frame where it gives one, and every pixel of its RGBA frames shown
// over the control's white background. The few tests that differ by a
// deliberate rule of the control are listed with that rule, and the
// difference must be exactly the one the rule makes. Skipped without the
// shared corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "tests/conformance/GifLayout.h"
#include "tests/conformance/OneCycle.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The shared folder beside the clone, or where VELMORA_SHARED_DIR says (as
// for the conformance files).
const fs::path kSuite = [] {
  const char* shared_override = std::getenv("VELMORA_SHARED_DIR");
  const fs::path shared = shared_override ? shared_override : VELMORA_SHARED_DIR;
  return shared / "corpus" / "public" / "gif-test-suite-pygif";
}();

// The rules by which the control parts from the suite on purpose.
enum class Rule {
  kNone,
  // A delay of 0 plays 1 ms, so an image with its own extension and delay 0
  // is a frame of its own; the suite folds it into the next frame.
  kZeroDelayFrame,
  // Images before the first graphic-control extension make a frame of their
  // own, shown for 10 ms; the suite draws them into the next frame.
  kPlainLeadFrame,
  // The plain images after an extension's image are drawn into that
  // extension's frame; the suite draws them into the next frame, for no time.
  kLaterImagesInTheirFrame,
  // A file whose data holds no image with a pixel gives no frame; the suite
  // expects one transparent frame.
  kEmptyPieceGivenUp,
  // An LZW minimum code size above 8 (the format's limit) is refused.
  kCodeSizeAbove8,
  // An image after a plain-text block is shown, as browsers and ImageMagick
  // show it; the suite expects no frame.
  kImageAfterPlainTextShown,
  // Indices beyond the colour table show black, as ImageMagick and the second
  // reference show them; the suite expects the file to be refused.
  kIndexBeyondTableShown,
};

const std::map<std::string, Rule>& DeliberateDifferences() {
  static const std::map<std::string, Rule> rules = {
      {"animation-multi-image-explicit-zero-delay", Rule::kZeroDelayFrame},
      {"images-overlap", Rule::kPlainLeadFrame},
      {"dispose-restore-previous", Rule::kPlainLeadFrame},
      {"animation-multi-image", Rule::kLaterImagesInTheirFrame},
      {"no-data", Rule::kEmptyPieceGivenUp},
      {"image-zero-width", Rule::kEmptyPieceGivenUp},
      {"image-zero-height", Rule::kEmptyPieceGivenUp},
      {"image-zero-size", Rule::kEmptyPieceGivenUp},
      {"max-codes", Rule::kCodeSizeAbove8},
      {"plain-text", Rule::kImageAfterPlainTextShown},
      {"invalid-colors", Rule::kIndexBeyondTableShown},
  };
  return rules;
}

// One expected frame: its pixels over white, and its delay in ms when given.
struct ExpectedFrame {
  std::string name;
  std::optional<RgbImage> pixels;  // nullopt when its RGBA file cannot be read
  std::optional<std::int64_t> delay_ms;
};

struct Expectation {
  int width = 0;
  int height = 0;
  std::vector<ExpectedFrame> frames;
};

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The .conf file as sections of keys.
std::map<std::string, std::map<std::string, std::string>> ReadConf(const fs::path& path) {
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::ifstream in(path);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    sections[section][Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
  }
  return sections;
}

// RGBA bytes shown over white: a pixel with alpha 0 is white; the suite's
// frames are either opaque or fully transparent.
std::optional<RgbImage> ReadRgbaOverWhite(const fs::path& path, int width, int height) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  if (bytes.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return std::nullopt;
  RgbImage image{width, height, {}};
  image.pixels.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    image.pixels.push_back(bytes[i + 3] == 0 ? kWhite : velmora::Rgb(bytes[i], bytes[i + 1], bytes[i + 2]));
  }
  return image;
}

Expectation ReadExpectation(const std::string& test) {
  auto conf = ReadConf(kSuite / (test + ".conf"));
  Expectation expected;
  expected.width = std::stoi(conf["config"]["width"]);
  expected.height = std::stoi(conf["config"]["height"]);
  std::stringstream names(conf["config"]["frames"]);
  std::string name;
  while (std::getline(names, name, ',')) {
    name = Trim(name);
    if (name.empty()) continue;
    const auto& keys = conf[name];
    ExpectedFrame frame{name, std::nullopt, std::nullopt};
    if (auto pixels = keys.find("pixels"); pixels != keys.end()) {
      frame.pixels = ReadRgbaOverWhite(kSuite / pixels->second, expected.width, expected.height);
    }
    if (auto delay = keys.find("delay"); delay != keys.end()) frame.delay_ms = std::stoll(delay->second) * 10;
    expected.frames.push_back(std::move(frame));
  }
  return expected;
}

std::vector<std::string> SuiteTests() {
  std::vector<std::string> tests;
  std::ifstream in(kSuite / "TESTS");
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line[0] != '#') tests.push_back(line);
  }
  return tests;
}

// What the control showed in one cycle: the frames and the delay after each.
struct Shown {
  CycleRun run;
  std::vector<RgbImage> frames;
  std::vector<std::int64_t> delays_ms;
};

Shown PlaySuiteTest(const std::string& test) {
  Shown shown;
  shown.run = PlayOneCycle(kSuite / (test + ".gif"), [&](std::size_t presentation, std::int32_t count,
                                                           const RgbImage& display) {
    if (count > 0 && presentation < static_cast<std::size_t>(count)) shown.frames.push_back(display);
  });
  const auto& at = shown.run.shown_at_ms;
  if (shown.run.frame_count > 1) {
    for (std::size_t i = 0; i + 1 < at.size(); ++i) shown.delays_ms.push_back(at[i + 1] - at[i]);
  }
  return shown;
}

// Where the shown frames part from the expected ones; empty when they agree.
std::vector<std::string> Differences(const Expectation& expected, const Shown& shown) {
  std::vector<std::string> differences;
  if (shown.frames.size() != expected.frames.size()) {
    differences.push_back(std::to_string(shown.frames.size()) + " frames shown, " +
                          std::to_string(expected.frames.size()) + " expected");
    return differences;
  }
  for (std::size_t i = 0; i < expected.frames.size(); ++i) {
    const ExpectedFrame& want = expected.frames[i];
    const RgbImage& got = shown.frames[i];
    if (!want.pixels) {
      differences.push_back(want.name + ": its RGBA file is missing or of the wrong size");
      continue;
    }
    if (got.width != want.pixels->width || got.height != want.pixels->height) {
      differences.push_back(want.name + ": shown " + std::to_string(got.width) + "x" + std::to_string(got.height));
      continue;
    }
    std::size_t differing = 0;
    for (std::size_t p = 0; p < got.pixels.size(); ++p) differing += got.pixels[p] != want.pixels->pixels[p];
    if (differing > 0) differences.push_back(want.name + ": " + std::to_string(differing) + " pixels differ");
    if (want.delay_ms && i < shown.delays_ms.size() && shown.delays_ms[i] != *want.delay_ms) {
      differences.push_back(want.name + ": shown " + std::to_string(shown.delays_ms[i]) + " ms, expected " +
                            std::to_string(*want.delay_ms) + " ms");
    }
  }
  return differences;
}

bool AllWhite(const std::optional<RgbImage>& image) {
  if (!image) return false;
  for (std::uint32_t pixel : image->pixels) {
    if (pixel != kWhite) return false;
  }
  return true;
}

// The difference a rule makes, checked against what was shown.
void ExpectTheRulesDifference(Rule rule, const std::string& test, const Expectation& expected, const Shown& shown) {
  const GifLayout layout = ReadGifLayout(ReadBytes(kSuite / (test + ".gif")));
  switch (rule) {
    case Rule::kZeroDelayFrame: {
      // Dropping the shown frames of 1 ms leaves exactly the expected frames,
      // and each 1 ms frame comes from an extension with delay 0.
      Shown kept;
      for (std::size_t i = 0; i < shown.frames.size(); ++i) {
        ASSERT_LT(i, shown.delays_ms.size());
        ASSERT_LT(i, layout.frames.size());
        if (shown.delays_ms[i] == 1) {
          EXPECT_TRUE(layout.frames[i].from_gce) << "frame " << i + 1;
          continue;
        }
        kept.frames.push_back(shown.frames[i]);
        kept.delays_ms.push_back(shown.delays_ms[i]);
      }
      EXPECT_LT(kept.frames.size(), shown.frames.size());
      const std::vector<std::string> left = Differences(expected, kept);
      EXPECT_TRUE(left.empty()) << left.front();
      break;
    }
    case Rule::kPlainLeadFrame: {
      // Without the first shown frame, a 10 ms frame of images before any
      // extension, the shown frames are the expected ones.
      ASSERT_FALSE(layout.frames.empty());
      EXPECT_FALSE(layout.frames[0].from_gce);
      ASSERT_FALSE(shown.frames.empty());
      if (shown.frames.size() > 1) {
        EXPECT_EQ(shown.delays_ms.front(), 10);
      }
      Shown kept;
      kept.frames.assign(shown.frames.begin() + 1, shown.frames.end());
      if (!shown.delays_ms.empty()) kept.delays_ms.assign(shown.delays_ms.begin() + 1, shown.delays_ms.end());
      const std::vector<std::string> left = Differences(expected, kept);
      EXPECT_TRUE(left.empty()) << left.front();
      break;
    }
    case Rule::kLaterImagesInTheirFrame: {
      // The same frames and delays; every differing pixel lies where a later
      // image of that frame draws.
      ASSERT_EQ(shown.frames.size(), expected.frames.size());
      ASSERT_LE(shown.frames.size(), layout.frames.size());
      std::size_t differing = 0;
      for (std::size_t k = 0; k < shown.frames.size(); ++k) {
        const LayoutFrame& frame = layout.frames[k];
        const RgbImage& got = shown.frames[k];
        ASSERT_TRUE(expected.frames[k].pixels.has_value());
        const RgbImage& want = *expected.frames[k].pixels;
        for (int y = 0; y < got.height; ++y) {
          for (int x = 0; x < got.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y * got.width + x);
            if (got.pixels[p] == want.pixels[p]) continue;
            ++differing;
            bool under_a_later_image = false;
            for (int i = frame.first_image + 1; i < frame.first_image + frame.image_count; ++i) {
              const LayoutImage& image = layout.images[static_cast<std::size_t>(i)];
              under_a_later_image = under_a_later_image || (x >= image.left && x < image.left + image.width &&
                                                            y >= image.top && y < image.top + image.height);
            }
            EXPECT_TRUE(under_a_later_image) << "frame " << k + 1 << " pixel (" << x << "," << y << ")";
          }
        }
        if (expected.frames[k].delay_ms && k < shown.delays_ms.size()) {
          EXPECT_EQ(shown.delays_ms[k], *expected.frames[k].delay_ms) << "frame " << k + 1;
        }
      }
      EXPECT_GT(differing, 0u);
      break;
    }
    case Rule::kEmptyPieceGivenUp:
      EXPECT_EQ(shown.run.frame_count, 0);
      ASSERT_EQ(expected.frames.size(), 1u);
      EXPECT_TRUE(AllWhite(expected.frames[0].pixels)) << "the expected frame has content";
      break;
    case Rule::kCodeSizeAbove8:
      EXPECT_EQ(shown.run.frame_count, 0);
      ASSERT_FALSE(layout.images.empty());
      EXPECT_GT(layout.images[0].min_code_size, 8);
      break;
    case Rule::kImageAfterPlainTextShown:
      EXPECT_TRUE(expected.frames.empty());
      EXPECT_EQ(shown.run.frame_count, 1);
      EXPECT_EQ(layout.images.size(), 1u);
      break;
    case Rule::kIndexBeyondTableShown:
      EXPECT_TRUE(expected.frames.empty());
      ASSERT_EQ(shown.frames.size(), 1u);
      for (std::uint32_t pixel : shown.frames[0].pixels) EXPECT_EQ(pixel, kBlack);
      break;
    case Rule::kNone:
      break;
  }
}

TEST(DecoderSuite, EveryTestShowsTheExpectedFramesDelaysAndPixels) {
  if (!fs::exists(kSuite / "TESTS")) GTEST_SKIP() << "no decoder suite at " << kSuite << ": skipped";
  const std::vector<std::string> tests = SuiteTests();
  ASSERT_FALSE(tests.empty());
  int agreeing = 0;
  for (const std::string& test : tests) {
    SCOPED_TRACE(test);
    const Expectation expected = ReadExpectation(test);
    const Shown shown = PlaySuiteTest(test);
    const std::vector<std::string> differences = Differences(expected, shown);
    const auto listed = DeliberateDifferences().find(test);
    if (listed == DeliberateDifferences().end()) {
      EXPECT_TRUE(differences.empty()) << differences.front();
      agreeing += differences.empty();
      continue;
    }
    EXPECT_FALSE(differences.empty()) << "listed as a deliberate difference but agrees: take it off the list";
    ExpectTheRulesDifference(listed->second, test, expected, shown);
  }
  std::cout << "[ decoders ] " << tests.size() << " tests, " << agreeing << " agree, "
            << DeliberateDifferences().size() << " differ by a listed rule\n";
  for (const auto& [test, rule] : DeliberateDifferences()) {
    EXPECT_NE(std::find(tests.begin(), tests.end(), test), tests.end()) << test << " is not a test of the suite";
  }
}

}  // namespace
}  // namespace velmora::test
