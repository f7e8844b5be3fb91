// Lent rows (how the display shows its host its pixels without a copy): they
// hold the bitmap's pixels when lent and stay readable until the next loan;
// under a frozen loan no write of any kind reaches them, unfrozen they are
// written in place, and storage let go of is taken up again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {
namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 4;

PictureRef Sprite() {
  return MakePicture(3, 2, {0, 1, 2, 2, 1, 0}, {0x0000FF, 0x00FF00, 0x123456}, 2);
}

// A display that went through a step: a picture folded over a colour.
Bitmap Drawn() {
  Bitmap bitmap(PixelFormat::Color, kWidth, kHeight, 0x804020);
  Bitmap source(PixelFormat::Color, 3, 2);
  source.ShowPictureOver(Sprite(), 0xFFFFFF);
  bitmap.Combine(1, 1, 3, 2, source, 0, 0, RasterOp::Copy);
  return bitmap;
}

// Other bitmaps taking storage meanwhile, as the frame step's work surfaces
// do: storage the lent rows went back to would be written with kScratch.
constexpr Color kScratch = 0x0BADF0;
void TakeStorageElsewhere() {
  // One-pixel bitmaps take the pool's smallest buffers first, until all of
  // them are taken, and write their first pixel.
  std::vector<Bitmap> taken;
  for (int n = 0; n < 2 * static_cast<int>(pixels::kMaxPooledBuffersPerType) + 2; ++n) {
    taken.emplace_back(PixelFormat::Color, 1, 1, 0).ColorRow(0)[0] = kScratch;
  }
}

std::vector<Color> Rows(const Color* rows, int width, int height) {
  return std::vector<Color>(rows, rows + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

struct Write {
  std::string name;
  std::function<void(Bitmap&)> apply;
};

const std::vector<Write>& Writes() {
  static const std::vector<Write> writes = {
      {"Fill", [](Bitmap& b) { b.Fill(0x00FFFF); }},
      {"FillRect", [](Bitmap& b) { b.FillRect(0, 0, 2, 2, 0x00FFFF); }},
      {"ColorRow", [](Bitmap& b) { b.ColorRow(3)[5] = 0x00FFFF; }},
      {"Combine", [](Bitmap& b) {
         Bitmap source(PixelFormat::Color, 2, 2, 0x00FFFF);
         b.Combine(4, 2, 2, 2, source, 0, 0, RasterOp::And);
       }},
      {"ShowPictureOver", [](Bitmap& b) { b.ShowPictureOver(Sprite(), 0x00FFFF); }},
      {"Resize", [](Bitmap& b) { b.Resize(kWidth + 3, kHeight - 1, 0x00FFFF); }},
      {"Reset", [](Bitmap& b) { b.Reset(PixelFormat::Color, 2, 2, 0x00FFFF); }},
  };
  return writes;
}

TEST(BitmapLoan, LentRowsHoldThePixels) {
  Bitmap bitmap = Drawn();
  const std::vector<Color> want = ReadBitmap(bitmap).pixels;
  const Color* rows = bitmap.Lend();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(Rows(rows, kWidth, kHeight), want);
  EXPECT_FALSE(bitmap.is_virtual());
  // A bitmap that never held storage lends it too.
  Bitmap blank(PixelFormat::Color, 2, 3, 0x445566);
  EXPECT_EQ(Rows(blank.Lend(), 2, 3), std::vector<Color>(6, 0x445566));
}

TEST(BitmapLoan, UnderAFrozenLoanNoWriteReachesTheLentRows) {
  for (const Write& write : Writes()) {
    SCOPED_TRACE(write.name);
    Bitmap bitmap = Drawn();
    Bitmap model = Drawn();
    const Color* rows = bitmap.Lend();
    const std::vector<Color> lent = Rows(rows, kWidth, kHeight);
    bitmap.FreezeLoan(true);
    write.apply(bitmap);
    write.apply(model);
    TakeStorageElsewhere();
    EXPECT_EQ(Rows(rows, kWidth, kHeight), lent);
    EXPECT_TRUE(SameImage(ReadBitmap(bitmap), ReadBitmap(model)));
    // The next loan shows the new pixels.
    const Color* next = bitmap.Lend();
    EXPECT_EQ(Rows(next, bitmap.width(), bitmap.height()), ReadBitmap(model).pixels);
  }
}

TEST(BitmapLoan, UnfrozenTheLentRowsStayReadableAndAreTakenUpAgain) {
  for (const Write& write : Writes()) {
    SCOPED_TRACE(write.name);
    Bitmap bitmap = Drawn();
    Bitmap model = Drawn();
    const Color* rows = bitmap.Lend();
    write.apply(bitmap);
    write.apply(model);
    TakeStorageElsewhere();
    // Never handed to another bitmap, whatever the write did with the storage.
    for (const Color pixel : Rows(rows, kWidth, kHeight)) ASSERT_NE(pixel, kScratch);
    EXPECT_TRUE(SameImage(ReadBitmap(bitmap), ReadBitmap(model)));
    const Color* next = bitmap.Lend();
    EXPECT_EQ(Rows(next, bitmap.width(), bitmap.height()), ReadBitmap(model).pixels);
    // A bitmap of the same size or smaller needs no second set of rows.
    if (bitmap.width() * bitmap.height() <= kWidth * kHeight) {
      EXPECT_EQ(next, rows);
    }
  }
}

TEST(BitmapLoan, AnEndedLoanKeepsNothing) {
  Bitmap bitmap = Drawn();
  bitmap.Lend();
  bitmap.FreezeLoan(true);
  bitmap.FillRect(0, 0, 1, 1, 0);  // moves to a copy; the lent rows are kept
  const std::size_t with_loan = pixels::PooledBytes();
  bitmap.EndLoan();
  EXPECT_GT(pixels::PooledBytes(), with_loan) << "the kept rows went back to the pool";
  EXPECT_FALSE(bitmap.loan_frozen());
}

}  // namespace
}  // namespace velmora::test
