// velmora_profile: one piece of the control's work and nothing else, to run
// under a profiler (valgrind --tool=callgrind, perf record):
//
//   velmora_profile load FILE [COUNT]     COUNT loads of FILE (default 1)
//   velmora_profile cycle FILE [COUNT]    one load, then COUNT whole cycles
//                                         of frame steps (default 1), the
//                                         host copying every display
//   velmora_profile bare FILE [COUNT]     the same on an unsited control
//   velmora_profile slurp FILE [COUNT]    COUNT DGifSlurp of FILE, the floor
//
// With callgrind, --toggle-collect=velmora::bench::Measured* keeps the load
// out of a cycle profile.
#include <gif_lib.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "bench/CopyingHost.h"
#include "control/Kestrix.h"

namespace velmora::bench {

// Kept out of line so a profiler can be told to collect inside them only.
[[gnu::noinline]] void MeasuredLoads(const std::string& path, int count) {
  for (int i = 0; i < count; ++i) {
    Kestrix control;
    control.LoadFile(path, false);
    control.StopAnimate(false, false);
  }
}

[[gnu::noinline]] void MeasuredCycles(Kestrix& control, int count) {
  const std::int32_t frames = control.FrameCount();
  for (int cycle = 0; cycle < count; ++cycle) {
    for (std::int32_t i = 0; i < frames; ++i) control.NextFrame();
  }
}

[[gnu::noinline]] void MeasuredSlurps(const std::string& path, int count) {
  for (int i = 0; i < count; ++i) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return;
    DGifSlurp(gif);
    DGifCloseFile(gif, &error);
  }
}

}  // namespace velmora::bench

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: velmora_profile load|cycle|bare|slurp FILE [COUNT]\n";
    return 2;
  }
  const std::string what = argv[1];
  const std::string path = argv[2];
  const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  try {
    if (what == "load") {
      velmora::bench::MeasuredLoads(path, count);
    } else if (what == "cycle" || what == "bare") {
      velmora::bench::CopyingHost host;
      velmora::Kestrix control(what == "cycle" ? &host : nullptr);
      control.LoadFile(path, true);
      velmora::bench::MeasuredCycles(control, count);
    } else if (what == "slurp") {
      velmora::bench::MeasuredSlurps(path, count);
    } else {
      std::cerr << "velmora_profile: load, cycle, bare or slurp, not " << what << "\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "velmora_profile: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
