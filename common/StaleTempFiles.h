#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace quarvel {

// Long enough that no running copy of the program is still writing such a file.
constexpr std::chrono::seconds kStaleTempAge = std::chrono::hours(1);

// Removes what interrupted writes (a kill between writing beside the target and
// the rename) left in one of our folders: plain files of this user named as
// TOutputFile names its temporary files, or as `alsoOurs` recognises, and not
// changed for `minAge`. Nothing else is touched: other names, links, folders,
// other users' files, fresh files (another copy may be writing one right now).
// Does not descend into subfolders. Returns how many were removed.
std::size_t RemoveStaleTempFiles(const std::filesystem::path& folder,
                                 const std::function<bool(std::string_view name)>& alsoOurs = {},
                                 std::chrono::seconds minAge = kStaleTempAge);

}  // namespace quarvel
