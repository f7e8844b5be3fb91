// proc_qmovie: Qt 5's QMovie as a peer, as a whole process: one GIF, one
// cycle, every frame's image fetched (what a label showing the movie paints
// from). The frames are not cached (QMovie's default).
//
//   proc_qmovie FILE
//
// Prints one JSON object: frames, checksum, error.
#include <QGuiApplication>
#include <QImage>
#include <QMovie>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proc_qmovie FILE\n");
    return 2;
  }
  // QMovie hands out pixmaps too, which need a GUI application; no window
  // is shown, so the off-screen platform does.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QMovie movie(QString::fromLocal8Bit(argv[1]));
  if (!movie.isValid()) {
    std::printf("{\"frames\": 0, \"error\": \"not a movie\"}\n");
    return 1;
  }
  const int count = movie.frameCount();
  int shown = 0;
  std::uint64_t checksum = 0;
  for (int i = 0; i < (count > 0 ? count : 1); ++i) {
    if (!(i == 0 ? movie.jumpToFrame(0) : movie.jumpToNextFrame())) break;
    const QImage image = movie.currentImage();
    if (image.isNull()) break;
    const auto* bits = reinterpret_cast<const std::uint32_t*>(image.constBits());
    const std::size_t pixels = static_cast<std::size_t>(image.width()) * image.height();
    if (pixels > 0) checksum += bits[(static_cast<std::size_t>(i) * 7919u) % pixels] + bits[pixels - 1];
    ++shown;
  }
  std::printf("{\"frames\": %d, \"checksum\": %llu, \"error\": \"\"}\n", shown,
              static_cast<unsigned long long>(checksum));
  return 0;
}
