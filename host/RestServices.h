#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

class TIniFile;

// One saved worker connection of services.ini.
struct TRestServiceEntry {
    std::string Name;
    std::string URL;       // as the user typed it
    std::string ApiKey;    // in clear here; protected in the file
    std::string LastUser;
    // Why the stored key could not be read (empty when it could): until a new key
    // is given, saving the entry keeps the stored text.
    std::string ApiKeyProblem = {};
    std::string Caption() const;
    std::string ConnectionKey() const;
};

// Trimmed, lower case, without trailing "/": two URLs name one connection when these agree.
std::string NormalizeServiceURL(std::string_view url);

std::filesystem::path ServicesFileName(const std::filesystem::path& folder);

// The connections in file order; a missing file gives none, a read error of an
// existing file raises. API keys are read through the per-user protector whose key
// file lives beside services.ini; a clear key of an older file is read as it is.
std::vector<TRestServiceEntry> LoadRestServices(const std::filesystem::path& file);
std::string FindServiceSection(const TIniFile& ini, std::string_view url);
// Never raise: failures come back as the message with result false. A key that
// cannot be protected keeps its stored text while the rest is saved; the reason
// goes to keyProblem (or, without one, after the message).
bool SaveRestService(const std::filesystem::path& file, const TRestServiceEntry& entry, std::string& message,
                     std::string* keyProblem = nullptr);
bool DeleteRestService(const std::filesystem::path& file, std::string_view url, std::string& message);

}  // namespace quarvel
