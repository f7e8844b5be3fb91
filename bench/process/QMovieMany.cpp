// many_qmovie: the peer of many_velmora: N QMovie objects on one thread's Qt
// event loop, each playing its own GIF for a span of wall time; a frame is
// counted on every frameChanged signal, and its image fetched, as a label
// showing the movie would.
//
//   many_qmovie N SECONDS FILE...      (movie i plays FILE[i % count])
//
// Prints one JSON object: controls, seconds, frames, cpu_s, cpu_us_per_frame,
// error.
#include <sys/resource.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMovie>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: many_qmovie N SECONDS FILE...\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int count = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const int files = argc - 3;
  std::vector<std::unique_ptr<QMovie>> movies;
  std::uint64_t frames = 0;
  std::uint64_t checksum = 0;
  bool counting = false;
  int playing = 0;
  for (int i = 0; i < count; ++i) {
    movies.push_back(std::make_unique<QMovie>(QString::fromLocal8Bit(argv[3 + i % files])));
    QMovie* movie = movies.back().get();
    QObject::connect(movie, &QMovie::frameChanged, [&, movie](int) {
      if (!counting) return;
      ++frames;
      const QImage image = movie->currentImage();
      if (!image.isNull()) checksum += image.pixel(0, 0);
    });
    if (movie->isValid() && movie->frameCount() != 1) {
      movie->start();
      ++playing;
    }
  }
  counting = true;
  const double cpu_start = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QGuiApplication::quit);
  app.exec();
  const double elapsed = wall.nsecsElapsed() / 1e9;
  const double cpu = CpuSeconds() - cpu_start;
  std::printf(
      "{\"controls\": %d, \"playing\": %d, \"seconds\": %.3f, \"frames\": %llu, \"cpu_s\": %.4f, "
      "\"cpu_share\": %.4f, \"cpu_us_per_frame\": %.3f, \"checksum\": %llu, \"error\": \"\"}\n",
      count, playing, elapsed, static_cast<unsigned long long>(frames), cpu, cpu / elapsed,
      frames ? cpu * 1e6 / static_cast<double>(frames) : 0.0, static_cast<unsigned long long>(checksum));
  return 0;
}
