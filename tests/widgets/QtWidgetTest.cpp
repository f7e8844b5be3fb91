// velmora::KestrixWidget in-process, on Qt's offscreen platform: its size
// hint, its signals (frames in order, MouseUp from a real mouse release,
// finished), what it paints, and the conveniences through Qt types.
#include <gtest/gtest.h>

// Before Qt's headers, whose keyword macros (emit) it would collide with.
#include "tests/support/GifBuilder.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "qt/KestrixWidget.h"

namespace velmora::test {
namespace {

QByteArray Animation(const std::vector<int>& delays_cs, int loops) {
  GifBuilder gif(6, 4);
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}).Netscape(loops);
  for (std::size_t n = 0; n < delays_cs.size(); ++n) {
    gif.Gce({.delay_cs = delays_cs[n]}).Image({.width = 6, .height = 4, .indices = Fill(24, static_cast<std::uint8_t>(n % 3))});
  }
  const Bytes bytes = gif.Trailer().Bytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST(QtWidget, PlaysFromMemoryWithItsSignalsAndPaintsTheDisplay) {
  KestrixWidget widget;
  widget.setHonourLoopCount(true);
  widget.setSpeed(4.0);
  QSignalSpy shown(&widget, &KestrixWidget::frameShown);
  QSignalSpy finished(&widget, &KestrixWidget::finished);
  ASSERT_TRUE(widget.loadData(Animation({8, 8, 8}, 1)));
  EXPECT_EQ(widget.lastLoadResult(), KestrixWidget::LoadResult::Frames);
  EXPECT_EQ(widget.frameCount(), 3);
  EXPECT_EQ(widget.loopCount(), 1);
  EXPECT_EQ(widget.sizeHint(), QSize(6, 4));
  widget.show();
  // Two cycles of 3 x 20 ms (80 ms at speed 4), then finished on frame 3.
  ASSERT_TRUE(finished.wait(5000));
  std::vector<int> frames;
  for (const QList<QVariant>& args : shown) frames.push_back(args.at(0).toInt());
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_FALSE(widget.timerStatus());
  EXPECT_EQ(widget.currentFrameNumber(), 3);
  const QImage painted = widget.grab().toImage();
  EXPECT_EQ(painted.pixelColor(3, 2), QColor(0, 0, 255)) << "frame 3 is blue";

  QSignalSpy mouse_ups(&widget, &KestrixWidget::mouseUp);
  QTest::mouseClick(&widget, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 3));
  ASSERT_EQ(mouse_ups.count(), 1);
  EXPECT_EQ(mouse_ups[0], (QList<QVariant>{2, 1, 5.0f, 3.0f}));

  QSignalSpy errors(&widget, &KestrixWidget::errorOccurred);
  EXPECT_FALSE(widget.setSpeed(0));
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(widget.lastErrorNumber(), 380);
  EXPECT_TRUE(widget.loadFile(QStringLiteral("/nonexistent/file.gif")));
  EXPECT_EQ(widget.lastLoadResult(), KestrixWidget::LoadResult::NotFound);
  EXPECT_EQ(widget.frameCount(), 0);
}

}  // namespace
}  // namespace velmora::test

// The application lives in main(), so that it goes before the thread's
// event loop and the library's other thread-local state.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
