#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/IniFile.h"

namespace quarvel {

// The most settings.ini may hold: a few kilobytes in use; anything near this
// is no settings file of ours, and reading it would cost the start seconds.
constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;

// settings.ini, or a file of its kind beside it, as it stands.
struct TSettingsIniRead {
    TIniFile Ini;
    bool Exists = false;  // a plain file was read
    // A German line for the log when the file was not used: not a plain file
    // (a link, a pipe, a folder), or larger than the bound and set aside.
    std::string Notice;
};

// Opens the file without blocking and without following a link. A file over
// the bound is renamed aside (".zu-gross", numbered when taken) so the next
// start is not slowed by it again and nothing in it is lost. Raises EFileError
// when a plain file cannot be read.
TSettingsIniRead ReadSettingsIni(const std::filesystem::path& file);

}  // namespace quarvel
