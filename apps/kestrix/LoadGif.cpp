// LoadOrFail: the control reports nothing when a load finds no frames, so
// the program looks at the file itself to say why.
#include "LoadGif.h"

#include <string>

#include "Cli.h"
#include "LoadDiagnosis.h"

namespace kestrix {

void LoadOrFail(velmora::Kestrix& control, std::string_view path, bool do_not_start) {
  const std::string name(path);
  try {
    control.LoadFile(path, do_not_start);
  } catch (const velmora::Error& error) {
    std::string message = name + ": LoadFile failed: error " + std::to_string(error.number()) + ": " + error.text();
    if (error.Is(velmora::ErrorCode::OutOfMemory)) {
      if (const std::string limit = WhatExceedsALimit(name); !limit.empty()) message += " (" + limit + ")";
    }
    throw Failure(message);
  }
  if (control.FrameCount() > 0) return;
  throw Failure(name + ": " + WhyNoFrames(name));
}

}  // namespace kestrix
