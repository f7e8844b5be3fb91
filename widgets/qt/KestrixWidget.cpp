// The Qt widget: the control's members with Qt types, painting, mouse
// releases and the frame timer on the Qt event loop.
#include "qt/KestrixWidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <string>

#include "DisplayAdapter.h"

namespace velmora {

// State behind the widget. Member order matters: the control holds a pointer to the link, so the
// link is declared first, built first and destroyed last.
struct KestrixWidget::Impl {
  qt::DisplayLink link;
  Kestrix control{&link};
  // Holding this share keeps the thread's watch on the tick descriptor alive, and that watch is
  // what runs due ticks from the Qt event loop.
  std::shared_ptr<qt::LoopWatch> loop_watch = qt::WatchThisThreadsLoop();
  // Last frame number announced through frameShown, or 0 when none has been since the last load
  // began.
  int shown_frame = 0;
  // Number and text of the latest failure. A later success leaves both as they are, so they don't
  // tell whether the last call worked.
  int error_number = 0;
  QString error_text;
  QString file_name;
};

namespace {

// Runs one member of the control; a failure is kept and reported.
template <typename Call>
bool Guarded(KestrixWidget& widget, int& number, QString& text, Call call) {
  // Only the control's own errors and a failed allocation become a false return; other exceptions
  // pass through to the caller.
  try {
    call();
    return true;
  } catch (const Error& error) {
    number = error.number();
    text = QString::fromStdString(error.text());
  } catch (const std::bad_alloc&) {
    number = static_cast<int>(ErrorCode::OutOfMemory);
    text = QStringLiteral("Out of memory");
  }
  // The number and text are stored before the signal goes out, so a slot that asks for
  // lastErrorNumber() or lastErrorText() already gets this failure.
  Q_EMIT widget.errorOccurred(number, text);
  return false;
}

// Rounds to the nearest whole pixel, halves away from zero, and never goes below 0: 100.5 gives
// 101, -3 gives 0.
int PixelsOf(double value) { return std::max(0, static_cast<int>(std::lround(value))); }

}  // namespace

// Usable only inside KestrixWidget members, as it needs this and impl_. The lambda captures by
// reference, which is enough because Guarded runs it before returning.
#define VELMORA_GUARDED(...) Guarded(*this, impl_->error_number, impl_->error_text, [&] { __VA_ARGS__; })

KestrixWidget::KestrixWidget(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {
  // Qt no longer clears the background before painting, so paintEvent has to fill every pixel of
  // the area it is given.
  setAttribute(Qt::WA_OpaquePaintEvent);
  impl_->link.presented = [this](const QRect& changed) {
    update(changed);
    const int frame = impl_->control.CurrentFrameNumber();
    // A frame can be presented more than once, but is announced only when its number changes:
    // presents at 0, 1, 1, 2 emit frameShown(1) and frameShown(2). The number is stored before the
    // signal, so a present caused by a slot doesn't announce the same frame again.
    if (frame != 0 && frame != impl_->shown_frame) {
      impl_->shown_frame = frame;
      Q_EMIT frameShown(frame);
    }
  };
  // The size hints come from the control's scale size, so layouts must ask for them again when the
  // extent changes.
  impl_->link.extent_changed = [this] {
    updateGeometry();
    update();
  };
  impl_->link.mouse_up = [this](int button, int shift, float x, float y) { Q_EMIT mouseUp(button, shift, x, y); };
  impl_->control.OnFinished([this] { Q_EMIT finished(); });
  // The control showed its first image before the link could repaint.
  update();
}

// The callbacks capture this, while impl_ and its control are destroyed only after this body has
// run. Emptying them here keeps late calls from reaching a half-destroyed widget; the link tests
// each one before calling it.
KestrixWidget::~KestrixWidget() {
  // The control may present while it goes: nothing is repainted any more.
  impl_->link.presented = nullptr;
  impl_->link.extent_changed = nullptr;
  impl_->link.mouse_up = nullptr;
  impl_->control.OnFinished(nullptr);
}

bool KestrixWidget::timerStatus() const { return impl_->control.TimerStatus(); }
int KestrixWidget::frameCount() const { return impl_->control.FrameCount(); }
int KestrixWidget::currentFrameNumber() const { return impl_->control.CurrentFrameNumber(); }
int KestrixWidget::logicalWidth() const { return impl_->control.LogicalWidth(); }
int KestrixWidget::logicalHeight() const { return impl_->control.LogicalHeight(); }
QString KestrixWidget::fileName() const { return impl_->file_name; }

// A failure emits errorOccurred and returns a default FrameInfo. The const_cast is there because
// Guarded emits the signal on a non-const widget.
KestrixWidget::FrameInfo KestrixWidget::frame(int n) const {
  FrameInfo info;
  auto& self = const_cast<KestrixWidget&>(*this);
  Guarded(self, impl_->error_number, impl_->error_text, [&] {
    const Kestrix::FrameInfo got = impl_->control.Frame(n);
    info = {got.delay_ms, got.disposal, got.left, got.top, got.width, got.height};
  });
  return info;
}

bool KestrixWidget::setExtent(double widthTwips, double heightTwips) {
  return VELMORA_GUARDED(impl_->control.SetExtent(widthTwips, heightTwips));
}
double KestrixWidget::extentWidthTwips() const { return impl_->control.ExtentWidthTwips(); }
double KestrixWidget::extentHeightTwips() const { return impl_->control.ExtentHeightTwips(); }
double KestrixWidget::scaleWidth() const { return impl_->control.ScaleWidth(); }
double KestrixWidget::scaleHeight() const { return impl_->control.ScaleHeight(); }

int KestrixWidget::lastErrorNumber() const { return impl_->error_number; }
QString KestrixWidget::lastErrorText() const { return impl_->error_text; }

QSize KestrixWidget::sizeHint() const {
  return {PixelsOf(impl_->control.ScaleWidth()), PixelsOf(impl_->control.ScaleHeight())};
}
// Same as the hint, so layouts don't by default squeeze the widget below the control's size and
// cut off the image.
QSize KestrixWidget::minimumSizeHint() const { return sizeHint(); }

bool KestrixWidget::loadFile(const QString& fileName, bool doNotStart) {
  // Kept before loading, so fileName() names the last file asked for even when the load fails.
  impl_->file_name = fileName;
  // Without this reset, a new file's frame 1 would go unannounced if the previous file was also on
  // frame 1.
  impl_->shown_frame = 0;
  const std::string name = fileName.toStdString();
  return VELMORA_GUARDED(impl_->control.LoadFile(name, doNotStart));
}
bool KestrixWidget::loadData(const QByteArray& data, bool doNotStart) {
  impl_->file_name.clear();
  impl_->shown_frame = 0;
  // A view of the caller's bytes, not a copy; data stays alive for the length of the call.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                            static_cast<std::size_t>(data.size()));
  return VELMORA_GUARDED(impl_->control.LoadData(bytes, doNotStart));
}

// lastLoadResult() converts between the two enums by number. This pins two of the values at
// compile time; the others must be kept in the same order by hand.
static_assert(static_cast<int>(KestrixWidget::LoadResult::NoImage) == static_cast<int>(Kestrix::LoadOutcome::Kind::NoImage) &&
              static_cast<int>(KestrixWidget::LoadResult::Frames) == static_cast<int>(Kestrix::LoadOutcome::Kind::Frames));

KestrixWidget::LoadResult KestrixWidget::lastLoadResult() const {
  return static_cast<LoadResult>(impl_->control.LastLoad().kind);
}
QString KestrixWidget::lastLoadReason() const { return QString::fromStdString(impl_->control.LastLoad().reason); }
bool KestrixWidget::browserTiming() const { return impl_->control.BrowserTiming(); }
void KestrixWidget::setBrowserTiming(bool on) { impl_->control.BrowserTiming(on); }
bool KestrixWidget::honourLoopCount() const { return impl_->control.HonourLoopCount(); }
void KestrixWidget::setHonourLoopCount(bool on) { impl_->control.HonourLoopCount(on); }
// -1 stands for no loop count, which keeps it apart from a count of 0.
int KestrixWidget::loopCount() const { return impl_->control.LoopCount().value_or(-1); }
double KestrixWidget::speed() const { return impl_->control.Speed(); }
bool KestrixWidget::setSpeed(double factor) { return VELMORA_GUARDED(impl_->control.Speed(factor)); }

bool KestrixWidget::copyTransImage() { return VELMORA_GUARDED(impl_->control.CopyTransImage()); }
bool KestrixWidget::stopAnimate(bool stopAtFirstFrame, bool stopAtOnce) {
  return VELMORA_GUARDED(impl_->control.StopAnimate(stopAtFirstFrame, stopAtOnce));
}
bool KestrixWidget::restartAnimate() { return VELMORA_GUARDED(impl_->control.RestartAnimate()); }
bool KestrixWidget::nextFrame() { return VELMORA_GUARDED(impl_->control.NextFrame()); }
bool KestrixWidget::finishCycleFast() { return VELMORA_GUARDED(impl_->control.FinishCycleFast()); }
bool KestrixWidget::setBackColor(const QColor& color) {
  // Brings colours given in another model, such as HSV, to RGB first. Alpha is not passed on.
  const QColor rgb = color.toRgb();
  return VELMORA_GUARDED(impl_->control.BackColor(Rgb(rgb.red(), rgb.green(), rgb.blue())));
}

void KestrixWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Wraps the control's own pixels without copying, so it must not outlive this call. With no
  // display yet it is a null image, and the whole area gets the window colour below.
  const QImage image = impl_->link.image();
  const QRect area = event->rect();
  const QRect shown = area & image.rect();
  // Source and target are the same rectangle, so pixels are drawn one to one, never scaled.
  if (!shown.isEmpty()) painter.drawImage(shown, image, shown);
  // Beyond the display (a layout made the widget larger): the window's colour.
  const QRegion rest = QRegion(area) - QRegion(image.rect());
  // With a 100 by 80 image in a 120 by 80 widget, a full repaint fills the strip from x 100 to 119
  // here.
  for (const QRect& part : rest) painter.fillRect(part, palette().window());
}

void KestrixWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Stays 0 for a button other than the three below; the release is still passed on.
  int button = 0;
  switch (event->button()) {
    case Qt::LeftButton: button = 1; break;
    case Qt::RightButton: button = 2; break;
    case Qt::MiddleButton: button = 4; break;
    default: break;
  }
  // One bit for each modifier, added together: Shift with Alt gives 1 | 4 = 5.
  int shift = 0;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (modifiers & Qt::ShiftModifier) shift |= 1;
  if (modifiers & Qt::ControlModifier) shift |= 2;
  if (modifiers & Qt::AltModifier) shift |= 4;
  const QPointF at = event->position();
  // Whole display pixels under the pointer, as the control counts them.
  const float x = static_cast<float>(std::floor(at.x()));
  // Floor rather than a plain cast, which would round towards zero: a release just outside the
  // edge at -0.3 gives -1, not pixel 0.
  const float y = static_cast<float>(std::floor(at.y()));
  VELMORA_GUARDED(impl_->control.HostMouseUp(static_cast<std::int16_t>(button), static_cast<std::int16_t>(shift), x, y));
  // Accepted even when the call failed, so the release doesn't go on to the parent widget.
  event->accept();
}

}  // namespace velmora
