// velmora::KestrixWidget: the Kestrix control as a Qt 6 widget. It paints the
// control's display (one widget pixel per display pixel, repainting only what
// changed), reports the control's extent as its size hint, turns mouse
// releases into the control's MouseUp event and runs the control's frame
// timer from the Qt event loop. Every member of the control is here with Qt
// types; members that can fail return false and emit errorOccurred.
//
// The widget needs no other header of the library: include
// "qt/KestrixWidget.h" and link Velmora::qt (pkg-config velmora-qt).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>

#if defined(VELMORA_QT_BUILDING)
#define VELMORA_QT_API __attribute__((visibility("default")))
#else
#define VELMORA_QT_API
#endif

namespace velmora {

class VELMORA_QT_API KestrixWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool timerStatus READ timerStatus)
  Q_PROPERTY(int frameCount READ frameCount)
  Q_PROPERTY(int currentFrameNumber READ currentFrameNumber NOTIFY frameShown)
  Q_PROPERTY(QString fileName READ fileName)
  Q_PROPERTY(bool browserTiming READ browserTiming WRITE setBrowserTiming)
  Q_PROPERTY(bool honourLoopCount READ honourLoopCount WRITE setHonourLoopCount)
  Q_PROPERTY(double speed READ speed WRITE setSpeed)

 public:
  // What the control holds about frame n.
  struct FrameInfo {
    int delayMs = 0;
    int disposal = 0;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
  };

  // What the last load came to.
  enum class LoadResult { Nothing, Frames, NotFound, NotReadable, NotAGif, NoImage };
  Q_ENUM(LoadResult)

  explicit KestrixWidget(QWidget* parent = nullptr);
  ~KestrixWidget() override;

  // Read only: whether the frame timer runs.
  bool timerStatus() const;
  int frameCount() const;
  // The frame on show, 1 .. frameCount(); 0 before the first.
  int currentFrameNumber() const;
  int logicalWidth() const;
  int logicalHeight() const;
  // Frame n, 1 .. frameCount(); an empty FrameInfo (and errorOccurred) otherwise.
  FrameInfo frame(int n) const;
  // The file of the last load.
  QString fileName() const;

  // The control's extent, in twips (15 a pixel), and its inner size in pixels.
  bool setExtent(double widthTwips, double heightTwips);
  double extentWidthTwips() const;
  double extentHeightTwips() const;
  double scaleWidth() const;
  double scaleHeight() const;

  // The last failure: its number (0 = none since the widget was made) and text.
  int lastErrorNumber() const;
  QString lastErrorText() const;

  // What a QMovie user expects; all off by default.
  LoadResult lastLoadResult() const;
  // For NotReadable: the system's reason.
  QString lastLoadReason() const;
  // Delays of 10 ms or less shown at 100 ms, as browsers do.
  bool browserTiming() const;
  void setBrowserTiming(bool on);
  // Play the cycles the file's loop count asks for, then stop on the last
  // frame and emit finished(); from the next load.
  bool honourLoopCount() const;
  void setHonourLoopCount(bool on);
  // The loop count of the last load (see Kestrix::LoopCount); -1 when none.
  int loopCount() const;
  // Delays divided by the factor, 0.01 .. 100.
  double speed() const;
  bool setSpeed(double factor);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public Q_SLOTS:
  // Loads a GIF file and starts it, or shows frame 1 (doNotStart).
  bool loadFile(const QString& fileName, bool doNotStart = false);
  // Loads GIF data held in memory.
  bool loadData(const QByteArray& data, bool doNotStart = false);
  // Composites the frame in the current slot onto the display.
  bool copyTransImage();
  bool stopAnimate(bool stopAtFirstFrame = false, bool stopAtOnce = false);
  bool restartAnimate();
  bool nextFrame();
  bool finishCycleFast();
  // Write only: the colour behind the image (alpha ignored).
  bool setBackColor(const QColor& color);

 Q_SIGNALS:
  // The control's MouseUp event: button bits (1 left, 2 right, 4 middle),
  // shift bits (1 Shift, 2 Ctrl, 4 Alt) and the display pixel.
  void mouseUp(int button, int shift, float x, float y);
  // A frame came on show.
  void frameShown(int frameNumber);
  void errorOccurred(int number, const QString& text);
  // The last cycle the file's loop count asks for ended (honourLoopCount).
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
