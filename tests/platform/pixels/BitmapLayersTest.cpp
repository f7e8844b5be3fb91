// Bitmap layers: whatever representation a bitmap's pixels are held in (one
// value, bi-level bytes, 32-bit colours, a picture through tables over the
// whole bitmap or part of it, with or without the base showing through),
// every read and every raster operation gives exactly what plain storage
// gives. Checked against a per-pixel model: over a table of representations
// x representations x operations, over copies within one bitmap, and over
// random sequences of everything a bitmap can be asked to do.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/AllocationProbe.h"
#include "tests/platform/pixels/BitmapModel.h"
#include "platform/pixels/OverlayTables.h"
#include "platform/pixels/PixelPool.h"

namespace velmora::test {
namespace {

using gdi::SRCAND;
using gdi::SRCCOPY;
using gdi::SRCERASE;
using gdi::SRCPAINT;

constexpr int kWidth = 7;
constexpr int kHeight = 5;
constexpr std::uint32_t kRops[] = {SRCCOPY, SRCAND, SRCERASE, SRCPAINT};

const char* RopName(std::uint32_t rop) {
  switch (rop) {
    case SRCCOPY: return "SRCCOPY";
    case SRCAND: return "SRCAND";
    case SRCERASE: return "SRCERASE";
    default: return "SRCPAINT";
  }
}

// A picture with a transparent index and pure white and black among its
// colours, so masks made from it have both kinds of pixel.
PictureRef MaskingPicture(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (auto& index : indices) index = static_cast<std::uint8_t>(random() % 4);
  return MakePicture(width, height, std::move(indices), {0x3366CC, kWhite, kBlack, 0x00AA00}, 0);
}

// --- Builders: a subject whose pixels sit in one representation ---

struct Shape {
  const char* name;
  bool mono;
  Bitmap::Base base;
  bool overlay;
  bool overlay_uses_base;
  std::function<void(Subject&, std::mt19937&)> build;
};

void PaintRandomPixels(Subject& subject, std::mt19937& random) {
  for (int i = 0; i < 6; ++i) {
    subject.WritePixel(static_cast<int>(random() % kWidth), static_cast<int>(random() % kHeight),
                       InterestingColor(random));
  }
}

// A hidden slot showing a picture, as the frame slots do.
Subject SlotWith(const PictureRef& picture, Color back) {
  Subject slot = Subject::Slot("slot", back);
  slot.SetPicture(picture);
  return slot;
}

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"one colour", false, Bitmap::Base::Uniform, false, false,
       [](Subject& s, std::mt19937& r) { s.Fill(InterestingColor(r)); }},
      {"bi-level bytes", false, Bitmap::Base::Bilevel, false, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(kWhite);
         s.FillRect(1 + static_cast<int>(r() % 3), 1, 3, 2 + static_cast<int>(r() % 2), kBlack);
       }},
      {"32-bit colours", false, Bitmap::Base::Full, false, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(InterestingColor(r));
         PaintRandomPixels(s, r);
       }},
      {"picture over a colour", false, Bitmap::Base::Uniform, true, false,
       [](Subject& s, std::mt19937& r) {
         s.ShowPicture(RandomPicture(r, {kWidth + 2, kHeight + 2}), InterestingColor(r));
       }},
      {"picture through tables", false, Bitmap::Base::Uniform, true, false,
       [](Subject& s, std::mt19937& r) {
         Subject slot = SlotWith(MaskingPicture(kWidth, kHeight, r()), InterestingColor(r));
         ASSERT_TRUE(BlitBoth(s, 0, 0, kWidth, kHeight, slot, 0, 0, SRCCOPY));
       }},
      {"mask through tables", false, Bitmap::Base::Uniform, true, false,
       [](Subject& s, std::mt19937& r) {
         Subject slot = SlotWith(MaskingPicture(kWidth, kHeight, r()), kWhite);
         Subject bits("bits", true, kWidth, kHeight);
         gdi::SetBkColor(s.dc(), kWhite);
         gdi::SetTextColor(s.dc(), kBlack);
         ASSERT_TRUE(BlitBoth(bits, 0, 0, kWidth, kHeight, slot, 0, 0, SRCCOPY));
         ASSERT_TRUE(BlitBoth(s, 0, 0, kWidth, kHeight, bits, 0, 0, SRCCOPY));
       }},
      {"picture over 32-bit colours", false, Bitmap::Base::Full, true, true,
       [](Subject& s, std::mt19937& r) {
         s.Fill(InterestingColor(r));
         PaintRandomPixels(s, r);
         Subject mask = SlotWith(MaskingPicture(4, 3, r()), kWhite);
         ASSERT_TRUE(BlitBoth(s, 2, 1, 4, 3, mask, 0, 0, SRCAND));
       }},
      // Over one colour the tables take the base in: the overlay ignores it.
      {"mask ANDed onto one colour", false, Bitmap::Base::Uniform, true, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(InterestingColor(r));
         Subject mask = SlotWith(MaskingPicture(4, 3, r()), kWhite);
         ASSERT_TRUE(BlitBoth(s, 2, 1, 4, 3, mask, 0, 0, r() % 2 ? SRCAND : SRCPAINT));
       }},
      {"part picture over bi-level bytes", false, Bitmap::Base::Bilevel, true, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(kBlack);
         s.FillRect(0, 0, 2, kHeight, kWhite);
         Subject slot = SlotWith(MaskingPicture(4, 3, r()), kBlack);
         ASSERT_TRUE(BlitBoth(s, 1 + static_cast<int>(r() % 3), 1, 4, 3, slot, 0, 0, SRCCOPY));
       }},
      {"mono, one value", true, Bitmap::Base::Uniform, false, false,
       [](Subject& s, std::mt19937& r) { s.Fill(r() % 2 ? kWhite : kBlack); }},
      {"mono, stored bits", true, Bitmap::Base::Bilevel, false, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(kBlack);
         PaintRandomPixels(s, r);
         s.WritePixel(0, 0, kWhite);
       }},
      {"mono, picture", true, Bitmap::Base::Uniform, true, false,
       [](Subject& s, std::mt19937& r) {
         const Color key = r() % 2 ? kWhite : 0x3366CC;
         Subject slot = SlotWith(MaskingPicture(kWidth, kHeight, r()), key);
         gdi::SetBkColor(slot.dc(), key);
         ASSERT_TRUE(BlitBoth(s, 0, 0, kWidth, kHeight, slot, 0, 0, SRCCOPY));
       }},
      {"mono, picture ANDed onto one value", true, Bitmap::Base::Uniform, true, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(kWhite);
         const Color key = r() % 2 ? kWhite : 0x3366CC;
         Subject slot = SlotWith(MaskingPicture(5, 4, r()), key);
         gdi::SetBkColor(slot.dc(), key);
         ASSERT_TRUE(BlitBoth(s, 1, 1, 5, 4, slot, 0, 0, SRCAND));
       }},
      {"mono, part picture over bits", true, Bitmap::Base::Bilevel, true, false,
       [](Subject& s, std::mt19937& r) {
         s.Fill(kWhite);
         s.WritePixel(6, 4, kBlack);
         Subject slot = SlotWith(MaskingPicture(3, 3, r()), kBlack);
         ASSERT_TRUE(BlitBoth(s, static_cast<int>(r() % 3), 0, 3, 3, slot, 0, 0, SRCCOPY));
       }},
  };
  return shapes;
}

Subject Build(const Shape& shape, std::mt19937& random) {
  Subject subject(shape.name, shape.mono, kWidth, kHeight);
  shape.build(subject, random);
  const Bitmap::Layout layout = subject.bitmap().layout();
  EXPECT_EQ(layout.base, shape.base) << "the builder of \"" << shape.name << "\" missed its base";
  EXPECT_EQ(layout.overlay, shape.overlay) << "the builder of \"" << shape.name << "\" missed its overlay";
  EXPECT_EQ(layout.overlay_uses_base, shape.overlay_uses_base) << "\"" << shape.name << "\"";
  return subject;
}

TEST(BitmapLayers, EveryBuilderReachesItsRepresentationAndReadsAsItsModel) {
  std::mt19937 random(1);
  for (const Shape& shape : Shapes()) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(shape.name);
      Subject subject = Build(shape, random);
      EXPECT_TRUE(subject.ReadsAsModel());
    }
  }
}

struct Rectangle {
  const char* name;
  int x, y, width, height, source_x, source_y;
};

const Rectangle kRectangles[] = {
    {"whole", 0, 0, kWidth, kHeight, 0, 0},
    {"inside, shifted", 1, 1, 4, 3, 2, 1},
    {"clipped on every side", -2, 3, 20, 20, 1, -1},
    {"one row", 0, 2, kWidth, 1, 0, 4},
    // Sources that begin one column or row before a part overlay, or end
    // one after it (the builders place those from column 1 to 3 and row 0 or
    // 1 on, 3 to 5 wide and 3 or 4 high): that column or row is the source's
    // base, not its picture.
    {"from one column before a part overlay", 0, 0, 4, 2, 1, 1},
    {"from one row before a part overlay", 0, 0, 3, 3, 2, 0},
    {"to one column past a part overlay", 0, 0, 5, 2, 2, 1},
    {"to one row past a part overlay", 0, 0, 3, 4, 2, 1},
};

TEST(BitmapLayers, EveryPairOfRepresentationsUnderEveryOperationMatchesTheModel) {
  std::mt19937 random(2);
  for (const Shape& dest_shape : Shapes()) {
    for (const Shape& source_shape : Shapes()) {
      for (std::uint32_t rop : kRops) {
        for (const Rectangle& rect : kRectangles) {
          for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(source_shape.name) + " onto " + dest_shape.name + ", " + RopName(rop) + ", " +
                         rect.name + ", round " + std::to_string(round));
            Subject dest = Build(dest_shape, random);
            Subject source = Build(source_shape, random);
            // The contexts' colours decide the conversions between formats.
            gdi::SetBkColor(dest.dc(), InterestingColor(random));
            gdi::SetTextColor(dest.dc(), InterestingColor(random));
            gdi::SetBkColor(source.dc(), source.model().at(static_cast<int>(random() % kWidth), 0));
            ASSERT_TRUE(BlitBoth(dest, rect.x, rect.y, rect.width, rect.height, source, rect.source_x,
                                 rect.source_y, rop));
            ASSERT_TRUE(dest.ReadsAsModel());
            ASSERT_TRUE(source.ReadsAsModel()) << "the source changed";
          }
        }
      }
    }
  }
}

TEST(BitmapLayers, CopiesWithinOneBitmapReadTheSourceAsItWas) {
  std::mt19937 random(3);
  for (const Shape& shape : Shapes()) {
    for (std::uint32_t rop : kRops) {
      for (const Rectangle& rect : kRectangles) {
        SCOPED_TRACE(std::string(shape.name) + ", " + RopName(rop) + ", " + rect.name);
        Subject subject = Build(shape, random);
        ASSERT_TRUE(BlitBoth(subject, rect.x, rect.y, rect.width, rect.height, subject, rect.source_x,
                             rect.source_y, rop));
        ASSERT_TRUE(subject.ReadsAsModel());
      }
    }
  }
}

TEST(BitmapLayers, FillsResizesAndWritesOnEveryRepresentation) {
  struct Change {
    const char* name;
    std::function<void(Subject&, std::mt19937&)> apply;
  };
  const Change changes[] = {
      {"fill", [](Subject& s, std::mt19937& r) { s.Fill(InterestingColor(r)); }},
      {"box inside",
       [](Subject& s, std::mt19937& r) {
         if (!s.mono()) s.FillRect(1, 1, 3, 2, InterestingColor(r));
       }},
      {"box over everything",
       [](Subject& s, std::mt19937& r) {
         if (!s.mono()) s.FillRect(-1, -1, 20, 20, InterestingColor(r));
       }},
      {"box off the edge", [](Subject& s, std::mt19937& r) {
         if (!s.mono()) s.FillRect(5, -2, 4, 4, InterestingColor(r));
       }},
      {"grow", [](Subject& s, std::mt19937& r) { s.Resize(kWidth + 3, kHeight + 2, InterestingColor(r)); }},
      {"shrink", [](Subject& s, std::mt19937& r) { s.Resize(3, 2, InterestingColor(r)); }},
      {"shrink then grow, one colour",
       [](Subject& s, std::mt19937& r) {
         const Color fill = InterestingColor(r);
         s.Resize(2, 4, fill);
         s.Resize(kWidth + 2, kHeight + 1, fill);
       }},
      {"to nothing and back",
       [](Subject& s, std::mt19937& r) {
         const Color fill = InterestingColor(r);
         s.Resize(0, 0, fill);
         s.Resize(kWidth, kHeight, fill);
       }},
      {"write a pixel", [](Subject& s, std::mt19937& r) { s.WritePixel(3, 2, InterestingColor(r)); }},
  };
  std::mt19937 random(4);
  for (const Shape& shape : Shapes()) {
    for (const Change& change : changes) {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(std::string(shape.name) + ", " + change.name);
        Subject subject = Build(shape, random);
        change.apply(subject, random);
        ASSERT_TRUE(subject.ReadsAsModel());
      }
    }
  }
}

// An area of pixels kept and put back, as a frame that restores what lay
// under it does: read from every representation as its model has it, and
// written onto every representation inside, over and across its edges, as
// one change.
TEST(BitmapLayers, AreasReadAndWrittenBackOnEveryRepresentation) {
  struct Place {
    int x, y, width, height;
  };
  const Place places[] = {{2, 1, 3, 2}, {0, 0, kWidth, kHeight}, {4, 3, 6, 5}, {0, 2, kWidth + 1, 1}, {6, 0, 1, 5}};
  std::mt19937 random(7);
  for (const Shape& shape : Shapes()) {
    if (shape.mono) continue;
    for (const Shape& other : Shapes()) {
      if (other.mono) continue;
      for (const Place& place : places) {
        SCOPED_TRACE(std::string(shape.name) + " from " + other.name + " at (" + std::to_string(place.x) + ", " +
                     std::to_string(place.y) + ") " + std::to_string(place.width) + " x " +
                     std::to_string(place.height));
        Subject from = Build(other, random);
        const int width = std::min(place.width, kWidth - place.x);
        const int height = std::min(place.height, kHeight - place.y);
        std::vector<Color> rows(static_cast<std::size_t>(width) * height, 0xDEAD00);
        from.bitmap().ReadRect({place.x, place.y, place.x + width, place.y + height}, rows.data(),
                               static_cast<std::size_t>(width));
        for (int j = 0; j < height; ++j)
          for (int i = 0; i < width; ++i)
            ASSERT_EQ(rows[static_cast<std::size_t>(j) * width + i], from.model().at(place.x + i, place.y + j))
                << "read at (" << i << ", " << j << ")";
        // Wider and taller than what was read where the place allows: the
        // rest comes from a row of other colours.
        std::vector<Color> written(static_cast<std::size_t>(place.width) * place.height);
        for (std::size_t i = 0; i < written.size(); ++i) written[i] = InterestingColor(random);
        for (int j = 0; j < height; ++j)
          for (int i = 0; i < width; ++i) written[static_cast<std::size_t>(j) * place.width + i] = rows[j * width + i];
        Subject subject = Build(shape, random);
        const std::uint64_t serial = subject.bitmap().changes().serial();
        subject.WriteRect(place.x, place.y, place.width, place.height, written);
        ASSERT_TRUE(subject.ReadsAsModel());
        const pixels::Area clipped{place.x, place.y, std::min(kWidth, place.x + place.width),
                                   std::min(kHeight, place.y + place.height)};
        EXPECT_EQ(subject.bitmap().changes().serial(), serial + 1) << "one change";
        EXPECT_EQ(subject.bitmap().changes().Since(serial, {}), clipped);
      }
    }
  }
}

// A fold into 32-bit colours skips eight pixels at a time only where the
// tables leave them as they are. A slot's transparent pixels show its back
// colour, so an OR or AND with the slot changes them: runs of them must be
// folded like any other pixels.
TEST(BitmapLayers, TransparentRunsAreFoldedWhereTheTablesChangeThem) {
  constexpr int kRun = 30;
  std::vector<std::uint8_t> indices(kRun * 2, 2);  // index 2 transparent, in runs of 8 and more
  indices[0] = 0;
  indices[kRun + 20] = 1;
  const PictureRef picture = MakePicture(kRun, 2, indices, {0x0000FF, 0x00FF00, 0x777777}, 2);
  for (const std::uint32_t rop : {SRCPAINT, SRCAND}) {
    for (const Color back : {Color{0x102030}, Color{0xEFDFCF}, kBlack, kWhite}) {
      SCOPED_TRACE(std::string(RopName(rop)) + " over back colour " + Hex(back));
      std::mt19937 random(back);
      Subject subject("display", false, kRun, 2);
      subject.Fill(InterestingColor(random));
      for (int x = 0; x < kRun; x += 3) subject.WritePixel(x, x % 2, InterestingColor(random));
      Subject slot = SlotWith(picture, back);
      ASSERT_TRUE(BlitBoth(subject, 0, 0, kRun, 2, slot, 0, 0, rop));
      subject.bitmap().MakePlain();
      ASSERT_TRUE(subject.ReadsAsModel());
    }
  }
}

// --- The compositing sequence of a frame step, surface by surface ---

struct Stage {
  explicit Stage(int width, int height)
      : width(width),
        height(height),
        display("display", false, width, height, kWhite, kBlack),
        first_mask("first mask", false, width, height, kWhite, kBlack),
        second_mask("second mask", false, width, height, kWhite, kBlack),
        sprite("sprite", false, width, height, kBlack, kWhite) {}

  // The colour-key mask of the slot, through a one-bit scratch image.
  void BuildMask(Subject& slot, Subject& dest) {
    const int w = slot.model().width;
    const int h = slot.model().height;
    Subject scratch("scratch", true, w, h);
    ASSERT_TRUE(BlitBoth(scratch, 0, 0, w, h, slot, 0, 0, SRCCOPY));
    ASSERT_TRUE(BlitBoth(dest, 0, 0, w, h, scratch, 0, 0, SRCCOPY));
  }

  void Composite(Subject& slot, int x, int y) {
    const int w = slot.model().width;
    const int h = slot.model().height;
    slot.BackColor(kWhite);
    BuildMask(slot, first_mask);
    slot.BackColor(kBlack);
    BuildMask(slot, second_mask);
    ASSERT_TRUE(BlitBoth(first_mask, 0, 0, width, height, second_mask, 0, 0, SRCAND));
    ASSERT_TRUE(BlitBoth(sprite, 0, 0, w, h, first_mask, 0, 0, SRCCOPY));
    ASSERT_TRUE(BlitBoth(sprite, 0, 0, w, h, slot, 0, 0, SRCERASE));
    ASSERT_TRUE(BlitBoth(display, x, y, w, h, first_mask, 0, 0, SRCAND));
    ASSERT_TRUE(BlitBoth(display, x, y, w, h, sprite, 0, 0, SRCPAINT));
  }

  ::testing::AssertionResult ReadsAsModel() {
    for (Subject* subject : {&display, &first_mask, &second_mask, &sprite}) {
      auto same = subject->ReadsAsModel();
      if (!same) return same;
    }
    return ::testing::AssertionSuccess();
  }

  int width;
  int height;
  Subject display;
  Subject first_mask;
  Subject second_mask;
  Subject sprite;
};

TEST(BitmapLayers, CompositedFramesMatchTheModelOnEverySurface) {
  // Small screens reach every edge; large ones the loops that pay only on
  // many pixels (sprites that shrink leave large mask areas to fold).
  struct Screens {
    int width, height, sprite_width, sprite_height;
    std::uint32_t first_seed, seeds;
  };
  for (const Screens& screens : {Screens{8, 6, 6, 5, 0, 12}, Screens{72, 48, 60, 40, 100, 4}})
  for (std::uint32_t seed = screens.first_seed; seed < screens.first_seed + screens.seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Stage stage(screens.width + static_cast<int>(random() % 5), screens.height + static_cast<int>(random() % 4));
    Subject slots[] = {Subject::Slot("slot 1"), Subject::Slot("slot 2")};
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      Subject& slot = slots[random() % 2];
      // Full frames, sprites at offsets, and frames hanging off the screen.
      const bool full = random() % 4 == 0;
      PictureShape shape{full ? stage.width : screens.sprite_width, full ? stage.height : screens.sprite_height,
                         random() % 5 == 0};
      slot.SetPicture(RandomPicture(random, shape));
      const int x = full ? 0 : static_cast<int>(random() % (stage.width + 2)) - 2;
      const int y = full ? 0 : static_cast<int>(random() % (stage.height + 2)) - 2;
      switch (random() % 6) {
        case 0:  // restore to background: the box of the last frame
          stage.display.FillRect(x, y, 1 + static_cast<int>(random() % screens.sprite_width),
                                 1 + static_cast<int>(random() % screens.sprite_height), kWhite);
          break;
        case 1:  // a new cycle: cleared
          stage.display.Fill(kWhite);
          break;
        default: break;
      }
      stage.Composite(slot, x, y);
      ASSERT_TRUE(stage.ReadsAsModel());
      ASSERT_TRUE(slot.ReadsAsModel());
    }
  }
}

TEST(BitmapLayers, AnOpaqueFullFrameIsCompositedWithoutPixelStorage) {
  Stage stage(9, 6);
  Subject slot = Subject::Slot("slot");
  std::vector<std::uint8_t> indices(54);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 3);
  slot.SetPicture(MakePicture(9, 6, indices, {0x102030, 0x405060, 0x708090}));
  for (int repeat = 0; repeat < 2; ++repeat) {
    stage.Composite(slot, 0, 0);
    ASSERT_TRUE(stage.ReadsAsModel());
    for (Subject* subject : {&stage.display, &stage.first_mask, &stage.second_mask, &stage.sprite}) {
      const Bitmap::Layout layout = subject->bitmap().layout();
      EXPECT_EQ(layout.base, Bitmap::Base::Uniform) << subject->name() << " holds pixels";
      EXPECT_TRUE(layout.overlay) << subject->name();
    }
  }
}

TEST(BitmapLayers, MaskSurfacesKeepOneByteAPixel) {
  std::mt19937 random(5);
  Stage stage(12, 10);
  Subject slot = Subject::Slot("slot");
  for (int frame = 0; frame < 10; ++frame) {
    slot.SetPicture(MaskingPicture(3 + frame % 5, 2 + frame % 4, random()));
    stage.Composite(slot, static_cast<int>(random() % 8), static_cast<int>(random() % 6));
  }
  ASSERT_TRUE(stage.ReadsAsModel());
  for (Subject* mask : {&stage.first_mask, &stage.second_mask}) {
    EXPECT_NE(mask->bitmap().layout().base, Bitmap::Base::Full) << mask->name() << " took 32-bit pixels";
  }
}

// A picture copied over the whole of a bitmap whose pixels are stored, by
// a copy or by an operation whose result ignores the pixels under it,
// leaves no pixel of the old base to keep: its storage goes.
TEST(BitmapLayers, APictureOverTheWholeBitmapLetsItsStoredPixelsGo) {
  std::mt19937 random(11);
  for (const bool mono : {false, true}) {
    for (const Color stored : {kBlack, 0x336699u}) {
      if (mono && stored != kBlack) continue;
      SCOPED_TRACE(std::string(mono ? "mono" : "colour") + (stored == kBlack ? ", bi-level" : ", 32-bit"));
      Subject slot = SlotWith(MaskingPicture(6, 4, random()), kWhite);
      Subject target("target", mono, 6, 4);
      target.WritePixel(1, 1, stored);
      target.WritePixel(4, 2, kBlack);
      ASSERT_NE(target.bitmap().layout().base, Bitmap::Base::Uniform);
      ASSERT_TRUE(BlitBoth(target, 0, 0, 6, 4, slot, 0, 0, SRCCOPY));
      EXPECT_EQ(target.bitmap().layout().base, Bitmap::Base::Uniform) << "the old pixels are still held";
      EXPECT_TRUE(target.bitmap().layout().overlay);
      EXPECT_TRUE(target.ReadsAsModel());
    }
  }
}

// A large mask ANDed or ORed over stored mask pixels is kept as tables over
// them; a later write folds it into the pixels, which must read as before.
TEST(BitmapLayers, LargeMaskOverlaysFoldIntoTheirPixelsExactly) {
  for (const bool mono : {false, true}) {
    for (const std::uint32_t rop : {SRCAND, SRCPAINT}) {
      SCOPED_TRACE(std::string(mono ? "mono " : "colour ") + RopName(rop));
      std::mt19937 random(mono ? 31 : 37);
      Subject mask("mask", mono, 64, 40);
      mask.Fill(kWhite);
      for (int i = 0; i < 200; ++i) {
        const int x = static_cast<int>(random() % 64);
        const int y = static_cast<int>(random() % 40);
        if (mono) {
          mask.WritePixel(x, y, kBlack);
        } else {
          mask.FillRect(x, y, 1, 1, kBlack);  // keeps one byte a pixel
        }
      }
      // The source: a picture's mask, through tables.
      Subject slot = SlotWith(MaskingPicture(60, 36, random()), kWhite);
      Subject bits("bits", true, 60, 36);
      Subject source("source", false, 60, 36);
      ASSERT_TRUE(BlitBoth(bits, 0, 0, 60, 36, slot, 0, 0, SRCCOPY));
      ASSERT_TRUE(BlitBoth(source, 0, 0, 60, 36, bits, 0, 0, SRCCOPY));
      ASSERT_TRUE(BlitBoth(mask, 2, 3, 60, 36, mono ? bits : source, 0, 0, rop));
      const Bitmap::Layout layout = mask.bitmap().layout();
      ASSERT_EQ(layout.base, Bitmap::Base::Bilevel);
      ASSERT_TRUE(layout.overlay_uses_base);
      ASSERT_TRUE(mask.ReadsAsModel());
      mask.WritePixel(0, 0, kBlack);  // every pixel into storage
      EXPECT_FALSE(mask.bitmap().layout().overlay);
      EXPECT_TRUE(mask.ReadsAsModel());
    }
  }
}

// Operations whose sources all show one picture at one place stay in that
// picture's tables, whether or not the base shows through them.
TEST(BitmapLayers, OperationsFromOnePictureCombineInItsTables) {
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Stage stage(9, 7);
    Subject slot = Subject::Slot("slot");
    slot.SetPicture(MaskingPicture(5, 4, random()));
    stage.Composite(slot, 2, 1);
    // Sources showing the same picture at the same place on the display.
    Subject placed("placed", false, 9, 7, kWhite, kBlack);
    ASSERT_TRUE(BlitBoth(placed, 2, 1, 5, 4, slot, 0, 0, SRCCOPY));
    Subject* sources[] = {&stage.first_mask, &stage.second_mask, &stage.sprite, &slot};
    if (random() % 2) stage.display.WritePixel(3, 2, InterestingColor(random));  // a stored base
    for (int step = 0; step < 8; ++step) {
      const std::uint32_t rop = kRops[random() % 4];
      if (random() % 3 == 0) {
        ASSERT_TRUE(BlitBoth(stage.display, 0, 0, 9, 7, placed, 0, 0, rop));
      } else {
        Subject& source = *sources[random() % 4];
        ASSERT_TRUE(BlitBoth(stage.display, 2, 1, 5, 4, source, 0, 0, rop));
      }
      ASSERT_TRUE(stage.display.ReadsAsModel()) << "step " << step << ", " << RopName(rop);
    }
  }
}

// The display shows a picture clipped at its left edge; the same picture
// drawn at the origin covers the same rectangle, from another place of the
// picture: its tables must not be combined with the display's as if each
// pixel had the same index in both.
TEST(BitmapLayers, TheSamePictureFromAnotherPlaceIsNotCombinedInItsTables) {
  std::mt19937 random(5);
  for (std::uint32_t rop : kRops) {
    for (int shift = 1; shift <= 2; ++shift) {
      SCOPED_TRACE(std::string(RopName(rop)) + ", shifted by " + std::to_string(shift));
      Subject slot = Subject::Slot("slot");
      slot.SetPicture(MaskingPicture(5, 4, random()));
      Subject display("display", false, 9, 7, kWhite, kBlack);
      const int width = 5 - shift;
      ASSERT_TRUE(BlitBoth(display, 0, 0, width, 4, slot, shift, 0, SRCCOPY));
      ASSERT_TRUE(BlitBoth(display, 0, 0, width, 4, slot, 0, 0, rop));
      ASSERT_TRUE(display.ReadsAsModel());
    }
  }
}

// A combine cut into pieces, where the piece of the source's base covers
// the destination's whole overlay and finds its result already in the base
// under it (the overlay just goes), while the piece of the source's picture
// puts a new overlay over the base: that must not fold the old overlay into
// the base first, or its pixels would stay where the result belongs.
TEST(BitmapLayers, APieceThatLetsTheOverlayGoIsNotUndoneByAnotherPiece) {
  struct Case {
    const char* name;
    Color base;             // the destination's one value under its overlay
    std::uint32_t overlay;  // how the mask overlay is put on it
    std::uint32_t rop;      // the combine
    bool source_base_is_key;  // the source's base gives 1 (it is the key colour) or 0
  };
  const Case cases[] = {
      {"OR with ones over a white base", kWhite, SRCAND, SRCPAINT, true},
      {"AND with zeros over a black base", kBlack, SRCPAINT, SRCAND, false},
  };
  constexpr Color kKey = 0x3366CC;
  std::mt19937 random(13);
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      Subject dest("dest", true, kWidth, kHeight);
      dest.Fill(c.base);
      Subject mask = SlotWith(MaskingPicture(4, 3, random()), kWhite);
      gdi::SetBkColor(mask.dc(), kWhite);
      ASSERT_TRUE(BlitBoth(dest, 2, 1, 4, 3, mask, 0, 0, c.overlay));
      ASSERT_TRUE(dest.bitmap().layout().overlay);
      // The source: a picture one column wide at its left edge, over the
      // key colour or another; the rest of it is that colour.
      auto palette = std::make_shared<Palette>();
      for (Color& color : palette->colors) color = random() % 2 ? kKey : 0x102030;
      std::vector<std::uint8_t> indices(kHeight);
      for (auto& index : indices) index = static_cast<std::uint8_t>(random() % 16);
      Subject source("source", false, kWidth, kHeight);
      source.ShowPicture(std::make_shared<DecodedPicture>(1, kHeight, std::move(indices), palette, -1),
                         c.source_base_is_key ? kKey : 0x405060);
      gdi::SetBkColor(source.dc(), kKey);
      ASSERT_TRUE(BlitBoth(dest, 0, 0, kWidth, kHeight, source, 0, 0, c.rop));
      EXPECT_TRUE(dest.ReadsAsModel());
    }
  }
}

// --- Random sequences of everything ---

// Sizes of one random sequence: small ones reach every clipping case, large
// ones the loops that only pay on many pixels (bit tables, long rows).
struct SequenceSizes {
  int screen_width, screen_height;  // of the first two colour subjects and the first mono one
  int picture_width, picture_height;  // the largest picture given to a slot
  int coordinate_range;              // coordinates from -3 to this - 4
  int steps;
};

void RunRandomSequence(std::uint32_t seed, const SequenceSizes& sizes) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<Subject> subjects;
  subjects.emplace_back("screen a", false, sizes.screen_width, sizes.screen_height);
  subjects.emplace_back("screen b", false, sizes.screen_width, sizes.screen_height, kBlack, kWhite);
  subjects.emplace_back("odd colour", false, 5, 8, 0x123456, 0xFEFFFF);
  subjects.emplace_back("mono a", true, sizes.screen_width, sizes.screen_height);
  subjects.emplace_back("mono b", true, 4, 3);
  subjects.push_back(Subject::Slot("slot a"));
  subjects.push_back(Subject::Slot("slot b", kBlack));
  const auto pick = [&]() -> Subject& { return subjects[random() % subjects.size()]; };
  const auto range = static_cast<unsigned>(sizes.coordinate_range);
  const auto coordinate = [&]() { return static_cast<int>(random() % range) - 3; };
  const auto extent = [&](int most) { return static_cast<int>(random() % static_cast<unsigned>(most + 2)); };
  for (int step = 0; step < sizes.steps; ++step) {
    const unsigned choice = random() % 10;
    Subject& subject = pick();
    const Color color = InterestingColor(random);
    std::string what;
    if (choice < 4) {
      Subject& source = pick();
      const std::uint32_t rop = kRops[random() % 4];
      const int x = coordinate(), y = coordinate(), w = extent(sizes.screen_width),
                h = extent(sizes.screen_height), sx = coordinate(), sy = coordinate();
      what = std::string(RopName(rop)) + " " + source.name() + " onto " + subject.name() + " at (" +
             std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(w) + " x " + std::to_string(h) +
             " from (" + std::to_string(sx) + ", " + std::to_string(sy) + ")";
      ASSERT_TRUE(BlitBoth(subject, x, y, w, h, source, sx, sy, rop)) << what;
    } else if (choice == 4) {
      what = "colours of " + subject.name();
      gdi::SetBkColor(subject.dc(), color);
      gdi::SetTextColor(subject.dc(), InterestingColor(random));
    } else if (choice == 5 && subject.name().starts_with("slot")) {
      what = "new picture in " + subject.name();
      subject.SetPicture(RandomPicture(random, {sizes.picture_width, sizes.picture_height, random() % 3 == 0}));
    } else if (choice == 5 && !subject.mono()) {
      what = "picture shown on " + subject.name();
      subject.ShowPicture(
          RandomPicture(random, {sizes.screen_width + 2, sizes.screen_height + 2, random() % 3 == 0}), color);
    } else if (choice == 6 && subject.name().starts_with("slot")) {
      what = "back colour of " + subject.name();
      subject.BackColor(color);
    } else if (choice == 6 && !subject.mono()) {
      what = "box on " + subject.name();
      subject.FillRect(coordinate(), coordinate(), extent(sizes.screen_width - 3), extent(sizes.screen_height - 3),
                       color);
    } else if (choice == 7) {
      what = "fill of " + subject.name();
      subject.Fill(color);
    } else if (choice == 8 && !subject.name().starts_with("slot")) {
      what = "resize of " + subject.name();
      subject.Resize(1 + extent(sizes.screen_width - 1), 1 + extent(sizes.screen_height - 1), color);
    } else {
      what = "pixel written in " + subject.name();
      if (subject.model().width > 0 && subject.model().height > 0) {
        subject.WritePixel(static_cast<int>(random() % subject.model().width),
                           static_cast<int>(random() % subject.model().height), color);
      }
    }
    for (Subject& each : subjects) ASSERT_TRUE(each.ReadsAsModel()) << "step " << step << ": after " << what;
  }
}

TEST(BitmapLayers, RandomSequencesMatchTheModel) {
  for (std::uint32_t seed = 100; seed < 112; ++seed) {
    RunRandomSequence(seed, {.screen_width = 9, .screen_height = 7, .picture_width = 9, .picture_height = 7,
                             .coordinate_range = 13, .steps = 300});
    if (HasFatalFailure()) return;
  }
}

TEST(BitmapLayers, RandomSequencesOnLargeBitmapsMatchTheModel) {
  for (std::uint32_t seed = 200; seed < 206; ++seed) {
    RunRandomSequence(seed, {.screen_width = 70, .screen_height = 40, .picture_width = 66, .picture_height = 38,
                             .coordinate_range = 24, .steps = 250});
    if (HasFatalFailure()) return;
  }
}

// The same raster operations done again and again (as every frame step
// does), with other writes in between: a repeat redoes only what changed in
// either bitmap, and must still read exactly as the model.
TEST(BitmapLayers, RepeatedOperationsMatchTheModel) {
  struct Repeat {
    int subject, source;
    std::uint32_t rop;
    int x, y, w, h, sx, sy;
  };
  for (std::uint32_t seed = 200; seed < 216; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Subject> subjects;
    subjects.emplace_back("mask a", false, 9, 7);
    subjects.emplace_back("mask b", false, 9, 7, kBlack, kWhite);
    subjects.emplace_back("mono", true, 6, 5);
    subjects.push_back(Subject::Slot("slot"));
    const auto coordinate = [&]() { return static_cast<int>(random() % 7) - 1; };
    std::vector<Repeat> repeats;
    for (int i = 0; i < 6; ++i) {
      const int subject = static_cast<int>(random() % 3);
      int source = static_cast<int>(random() % 4);
      if (source == subject) source = 3;
      repeats.push_back({subject, source, kRops[random() % 4], coordinate(), coordinate(),
                         static_cast<int>(random() % 10), static_cast<int>(random() % 8), coordinate(), coordinate()});
    }
    for (int step = 0; step < 400; ++step) {
      const unsigned choice = random() % 10;
      Subject& subject = subjects[random() % subjects.size()];
      const Color color = InterestingColor(random);
      std::string what;
      if (choice < 6) {
        const Repeat& r = repeats[random() % repeats.size()];
        what = std::string(RopName(r.rop)) + " " + subjects[r.source].name() + " onto " + subjects[r.subject].name();
        ASSERT_TRUE(BlitBoth(subjects[r.subject], r.x, r.y, r.w, r.h, subjects[r.source], r.sx, r.sy, r.rop)) << what;
      } else if (choice == 6 && subject.name() == "slot") {
        what = "picture of the slot";
        subject.SetPicture(RandomPicture(random, {9, 7, random() % 3 == 0}));
      } else if (choice == 6) {
        what = "colours of " + subject.name();
        gdi::SetBkColor(subject.dc(), color);
      } else if (choice == 7 && !subject.mono() && subject.name() != "slot") {
        what = "box on " + subject.name();
        subject.FillRect(coordinate(), coordinate(), static_cast<int>(random() % 4), static_cast<int>(random() % 4),
                         color);
      } else if (choice == 8 && subject.name() != "slot" && random() % 4 == 0) {
        what = "resize of " + subject.name();
        subject.Resize(4 + static_cast<int>(random() % 6), 3 + static_cast<int>(random() % 5), color);
      } else if (subject.model().width > 0 && subject.model().height > 0) {
        what = "pixel written in " + subject.name();
        subject.WritePixel(static_cast<int>(random() % subject.model().width),
                           static_cast<int>(random() % subject.model().height), color);
      }
      for (Subject& each : subjects) ASSERT_TRUE(each.ReadsAsModel()) << "step " << step << ": after " << what;
    }
  }
}

TEST(ChangeLog, AnswersTheBoxOfLaterWritesOrEverything) {
  const pixels::Area everything{0, 0, 100, 100};
  ChangeLog log;
  EXPECT_TRUE(log.Since(0, everything).empty());
  log.Note({1, 2, 3, 4});
  log.Note({});  // an empty write is no write
  log.Note({10, 0, 12, 1});
  EXPECT_EQ(log.serial(), 2u);
  EXPECT_EQ(log.Since(0, everything), (pixels::Area{1, 0, 12, 4}));
  EXPECT_EQ(log.Since(1, everything), (pixels::Area{10, 0, 12, 1}));
  EXPECT_TRUE(log.Since(2, everything).empty());
  for (int i = 0; i < 8; ++i) log.Note({i, i, i + 1, i + 1});
  EXPECT_EQ(log.Since(2, everything), (pixels::Area{0, 0, 8, 8}));  // the last eight are still kept
  EXPECT_EQ(log.Since(1, everything), everything);                    // beyond them: everything

  const std::uint64_t id = log.id();
  ChangeLog moved = std::move(log);
  EXPECT_EQ(moved.id(), id);
  EXPECT_EQ(moved.serial(), 10u);
  EXPECT_NE(log.id(), id);  // NOLINT(bugprone-use-after-move): what is left is a new history
  EXPECT_EQ(log.serial(), 0u);
}

// --- What the representations rest on ---

TEST(BitmapLayers, PictureFactsAndColoursAgreeWithThePicture) {
  std::mt19937 random(6);
  for (int round = 0; round < 200; ++round) {
    const PictureRef picture = RandomPicture(random, {12, 9, false});
    const PictureFacts facts = FactsOf(*picture);
    int largest = 0;
    bool complete = true;
    for (int y = 0; y < picture->height(); ++y) {
      if (!picture->row_present(y)) {
        complete = false;
        continue;
      }
      for (std::uint8_t index : picture->row(y)) largest = std::max<int>(largest, index);
    }
    EXPECT_EQ(facts.complete, complete);
    EXPECT_GT(facts.index_bound, largest);
    EXPECT_EQ(facts.index_bound % 8, 0);
    EXPECT_LE(facts.index_bound, 256);
    const Color back = InterestingColor(random);
    const auto want = picture->ColorsOver(back);
    const auto& got = PictureColorsOver(*picture, back);
    for (int i = 0; i < facts.index_bound; ++i) ASSERT_EQ(got[i], want[i]) << "index " << i;
  }
}

// Facts are kept with the picture once worked out: every one of many
// pictures (more than any per-thread table holds) keeps its own, and rows
// marked missing afterwards are not hidden by what was kept.
TEST(BitmapLayers, PictureFactsStayWithTheirPicture) {
  std::vector<PictureRef> pictures;
  for (int n = 0; n < 300; ++n) {
    std::vector<std::uint8_t> indices(6, static_cast<std::uint8_t>(n % 200));
    pictures.push_back(MakePicture(3, 2, std::move(indices), {kWhite}, -1));
  }
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 300; ++n) {
      const PictureFacts facts = FactsOf(*pictures[static_cast<std::size_t>(n)]);
      ASSERT_EQ(facts.index_bound, (n % 200 + 8) / 8 * 8) << "picture " << n << ", round " << round;
      ASSERT_TRUE(facts.complete);
    }
  }
  auto picture = std::make_shared<DecodedPicture>(2, 2, std::vector<std::uint8_t>{1, 1, 1, 1},
                                                  std::make_shared<Palette>(), -1);
  EXPECT_TRUE(FactsOf(*picture).complete);
  const bool decoded[] = {true, false};
  picture->MarkRowsMissing(decoded);
  EXPECT_FALSE(FactsOf(*picture).complete);
}

TEST(PixelPool, ReleasedStorageIsHandedOutAgainAndThePoolStaysBounded) {
  using pixels::ColorBuffer;
  // Larger than anything the other tests leave in the pool.
  constexpr std::size_t kCount = std::size_t{1} << 20;
  const Color* first;
  {
    ColorBuffer buffer = ColorBuffer::Acquire(kCount);
    first = buffer.data();
    EXPECT_GE(buffer.capacity(), kCount);
  }
  EXPECT_GE(pixels::PooledBytes(), kCount * sizeof(Color)) << "a released buffer waits in the pool";
  {
    ColorBuffer again = ColorBuffer::Acquire(kCount);
    EXPECT_EQ(again.data(), first) << "the pooled buffer is handed out again";
  }
  // Many released buffers: the pool keeps only a few.
  {
    std::vector<ColorBuffer> many;
    for (int i = 0; i < 20; ++i) many.push_back(ColorBuffer::Acquire(4096));
  }
  EXPECT_LE(pixels::PooledBuffers(), 2 * pixels::kMaxPooledBuffersPerType);
}

// The frame step's sequence of raster calls, as the control makes them, on
// bare contexts: two masks through a one-bit scratch image each, combined,
// the sprite, and the two copies onto the display.
struct RawStage {
  explicit RawStage(int width, int height)
      : width(width),
        height(height),
        display(MakeSurface(width, height, kWhite, kBlack)),
        first_mask(MakeSurface(width, height, kWhite, kBlack)),
        second_mask(MakeSurface(width, height, kWhite, kBlack)),
        sprite(MakeSurface(width, height, kBlack, kWhite)) {
    SurfaceSettings settings;
    settings.auto_size = true;
    settings.visible = false;
    slot = std::make_unique<PictureSurface>(settings);
  }

  bool BuildMask(PictureSurface& dest) {
    const int w = static_cast<int>(slot->ScaleWidth());
    const int h = static_cast<int>(slot->ScaleHeight());
    gdi::ScopedDC scratch(gdi::CreateCompatibleDC(gdi::kNoDC));
    gdi::ScopedBitmap mask(gdi::CreateCompatibleBitmap(scratch.get(), w, h));
    gdi::ScopedSelection selection(scratch.get(), mask.get());
    return gdi::BitBlt(scratch.get(), 0, 0, w, h, slot->hDC(), 0, 0, SRCCOPY) &&
           gdi::BitBlt(dest.hDC(), 0, 0, w, h, scratch.get(), 0, 0, SRCCOPY);
  }

  bool Step(const PictureRef& picture, int x, int y) {
    slot->Picture(picture);
    const int w = picture->width();
    const int h = picture->height();
    slot->BackColor(kWhite);
    bool done = BuildMask(*first_mask);
    slot->BackColor(kBlack);
    done = done && BuildMask(*second_mask);
    done = done && gdi::BitBlt(first_mask->hDC(), 0, 0, width, height, second_mask->hDC(), 0, 0, SRCAND);
    done = done && gdi::BitBlt(sprite->hDC(), 0, 0, w, h, first_mask->hDC(), 0, 0, SRCCOPY);
    done = done && gdi::BitBlt(sprite->hDC(), 0, 0, w, h, slot->hDC(), 0, 0, SRCERASE);
    done = done && gdi::BitBlt(display->hDC(), x, y, w, h, first_mask->hDC(), 0, 0, SRCAND);
    return done && gdi::BitBlt(display->hDC(), x, y, w, h, sprite->hDC(), 0, 0, SRCPAINT);
  }

  int width;
  int height;
  std::unique_ptr<PictureSurface> display, first_mask, second_mask, sprite, slot;
};

// Once every surface has the storage it needs, further frames allocate no
// pixels: not for the masks, not for the scratch images, not for the display.
TEST(BitmapLayers, SteadyCompositingAllocatesNoPixels) {
  constexpr int kScreenWidth = 64;
  constexpr int kScreenHeight = 48;  // a screen is 12 KiB of colours
  std::mt19937 random(7);
  std::vector<PictureRef> frames;
  for (int i = 0; i < 12; ++i) {
    if (i % 4 == 0) {
      std::vector<std::uint8_t> indices(kScreenWidth * kScreenHeight);
      for (auto& index : indices) index = static_cast<std::uint8_t>(random() % 6);
      frames.push_back(MakePicture(kScreenWidth, kScreenHeight, std::move(indices),
                                   {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0x112233, 0x445566}));
    } else {
      frames.push_back(MaskingPicture(20 + i, 14 + i, random()));
    }
  }
  RawStage stage(kScreenWidth, kScreenHeight);
  const auto cycle = [&] {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const int x = static_cast<int>(i * 7 % 40);
      const int y = static_cast<int>(i * 5 % 30);
      ASSERT_TRUE(stage.Step(frames[i], x, y));
      if (i % 3 == 2) stage.display->LineFilledBox(x, y, 19, 13, kWhite);  // restore to background
    }
    stage.display->Cls();  // the next cycle starts cleared
  };
  cycle();
  cycle();
  {
    AllocationProbe probe;
    cycle();
    cycle();
    EXPECT_LT(probe.largest_bytes(), 4096u) << "a frame step allocated pixel storage";
  }
  EXPECT_EQ(gdi::LiveObjectCount(), 0u);
}

}  // namespace
}  // namespace velmora::test
