#pragma once
#include <filesystem>
#include <string_view>

namespace quarvel {

// Low-level pieces shared by the file writers of common/.
[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path, int err);
bool WriteAllToFd(int fd, std::string_view bytes);  // false with errno set

}  // namespace quarvel
