// LoadOrFail: the control reports nothing when a load finds no frames, so
// the program looks at the file itself to say why.
#include "LoadGif.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "Cli.h"

namespace kestrix {

void LoadOrFail(velmora::Kestrix& control, std::string_view path, bool do_not_start) {
  const std::string name(path);
  try {
    control.LoadFile(path, do_not_start);
  } catch (const velmora::Error& error) {
    throw Failure(name + ": LoadFile failed: error " + std::to_string(error.number()) + ": " + error.text());
  }
  if (control.FrameCount() > 0) return;
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  if (!std::filesystem::exists(status)) throw Failure(name + ": no such file");
  if (!std::filesystem::is_regular_file(status)) throw Failure(name + ": not a regular file");
  throw Failure(name + ": yields no frames (not a readable GIF, or no image in it)");
}

}  // namespace kestrix
