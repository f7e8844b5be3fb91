// kestrix-qt-viewer: one GIF in a Qt window, one window pixel per image
// pixel, titled with the file's base name.
//
//   kestrix-qt-viewer FILE [--still N]
//
// --still N loads without starting, steps to frame N and stays there. Every
// MouseUp event prints "MouseUp BUTTON SHIFT X Y" on standard output; q or
// closing the window quits.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qt/KestrixWidget.h"

namespace {

int Usage() {
  std::fputs("usage: kestrix-qt-viewer FILE [--still N]\n", stderr);
  return 2;
}

// The viewer's window: the widget itself, with q to quit.
class Viewer : public velmora::KestrixWidget {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Q) {
      close();
      return;
    }
    velmora::KestrixWidget::keyPressEvent(event);
  }
};

// SIGTERM and SIGINT close the window as its close box would: the handler
// only writes to a pipe that the event loop watches.
int g_signal_pipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 1 && !(args.size() == 3 && args[1] == QStringLiteral("--still"))) return Usage();
  int still = 0;
  if (args.size() == 3) {
    bool ok = false;
    still = args[2].toInt(&ok);
    if (!ok || still < 1) return Usage();
  }

  Viewer viewer;
  QObject::connect(&viewer, &velmora::KestrixWidget::mouseUp, [](int button, int shift, float x, float y) {
    std::printf("MouseUp %d %d %g %g\n", button, shift, static_cast<double>(x), static_cast<double>(y));
    std::fflush(stdout);
  });
  if (!viewer.loadFile(args[0], still != 0)) {
    std::fprintf(stderr, "kestrix-qt-viewer: %s\n", viewer.lastErrorText().toLocal8Bit().constData());
    return 1;
  }
  if (still != 0) {
    if (still > viewer.frameCount()) {
      std::fprintf(stderr, "kestrix-qt-viewer: --still %d: the file has %d frames\n", still, viewer.frameCount());
      return 2;
    }
    while (viewer.currentFrameNumber() < still) viewer.nextFrame();
  }
  std::unique_ptr<QSocketNotifier> quit_signals;
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    quit_signals = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(quit_signals.get(), &QSocketNotifier::activated, &viewer, &QWidget::close);
    std::signal(SIGTERM, OnQuitSignal);
    std::signal(SIGINT, OnQuitSignal);
  }
  viewer.setWindowTitle(QFileInfo(args[0]).fileName());
  viewer.setFixedSize(viewer.sizeHint());
  viewer.show();
  return app.exec();
}
