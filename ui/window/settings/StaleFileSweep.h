#pragma once
#include <filesystem>

namespace quarvel {

// Removes the stale temporary files of interrupted writes from the folders the
// program writes into (settings, exports, sign-in tokens, update downloads);
// see RemoveStaleTempFiles for what counts as one. Meant for a thread of its
// own at start-up: a folder of many exports takes a while to list.
void SweepStaleTempFiles(const std::filesystem::path& settingsDir);

}  // namespace quarvel
