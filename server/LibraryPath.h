// Where the component file was loaded from.
#pragma once

#include <string>

namespace velmora::server {

// The full path of the file holding this code as the dynamic loader loaded
// it (libvelmora.so, or the program when linked statically); empty when the
// loader cannot say.
std::string LibraryFilePath();

}  // namespace velmora::server
