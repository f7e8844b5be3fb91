// The file a fuzz target hands to the code under test: each input is written
// over one file in a private folder of the user's temporary folder, made at
// the first use and removed when the process ends normally. The same folder
// can stand in as the temporary folder of the process, so that what a load
// puts there is never confused with the files of other processes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::fuzzing {

// Writes `bytes` as the scratch file (replacing the last input) and returns
// its path. Aborts when the file cannot be written: no input could be tested.
const std::string& WriteScratchFile(std::span<const std::uint8_t> bytes);

// Points TMPDIR at the scratch folder, for this process and what it starts.
void UsePrivateTempFolder();

}  // namespace velmora::fuzzing
