// velmora_corpus: writes the generated corpus into a folder and lists it, one
// line a file: name, role, path, bytes, images (tab-separated).
//
//   velmora_corpus OUTPUT_FOLDER [--only NAME]...
//
// Every file is read back with giflib's DGifSlurp before it is listed, so a
// fault of the generator shows here and not as a strange figure later.
#include <gif_lib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bench/GeneratedCorpus.h"

namespace {

namespace fs = std::filesystem;

// Written beside the final name and renamed over it, so an interrupted run
// never leaves half a file that a later run would measure.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, path);
}

// The number of images giflib reads from the file, or -1 when it fails.
int ImagesDecoded(const fs::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return -1;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  const int images = gif->ImageCount;
  DGifCloseFile(gif, &error);
  return ok ? images : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: velmora_corpus OUTPUT_FOLDER [--only NAME]...\n";
    return 2;
  }
  const fs::path folder = argv[1];
  std::set<std::string> only;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--only" && i + 1 < argc) {
      only.insert(argv[++i]);
    } else {
      std::cerr << "velmora_corpus: unknown argument " << arg << "\n";
      return 2;
    }
  }
  try {
    fs::create_directories(folder);
    for (const auto& entry : velmora::bench::CorpusEntries()) {
      if (!only.empty() && !only.count(entry.name)) continue;
      const fs::path path = folder / (entry.name + ".gif");
      const std::vector<std::uint8_t> bytes = velmora::bench::GenerateGif(entry.name);
      WriteFile(path, bytes);
      const int images = ImagesDecoded(path);
      if (images < 1) {
        std::cerr << "velmora_corpus: giflib cannot read back " << path << "\n";
        return 1;
      }
      std::cout << entry.name << '\t' << entry.role << '\t' << fs::absolute(path).string() << '\t' << bytes.size()
                << '\t' << images << '\n';
    }
  } catch (const std::exception& error) {
    std::cerr << "velmora_corpus: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
