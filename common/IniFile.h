#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/TextFile.h"

namespace quarvel {

// A plain INI file in memory: "[Section]" lines, then "Key=Value" lines. Section
// and key names compare ignoring ASCII letter case, as the Windows INI functions
// did; the file's order of sections and keys is kept, new ones go to the end.
// Values are UTF-8 and stand as written (no quoting); a line break inside a
// value cannot round-trip, so writers replace it with a blank.
class TIniFile {
public:
    TIniFile() = default;

    // A missing file gives an empty INI; other read failures raise EFileError.
    static TIniFile Load(const std::filesystem::path& path);
    static TIniFile Parse(std::string_view text);
    std::string Text() const;  // CR LF line ends, no byte-order mark
    void Save(const std::filesystem::path& path, TFileAccess access) const;  // atomic

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Decimal integers; anything else gives the default.
    std::int64_t ReadInteger(std::string_view section, std::string_view key, std::int64_t def) const;
    // "0" is false, any other integer true; a value that is no integer gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

private:
    struct TEntry {
        std::string Key;
        std::string Value;
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };
    const TSection* Find(std::string_view section) const;
    TSection& Obtain(std::string_view section);
    const std::string* FindValue(std::string_view section, std::string_view key) const;

    std::vector<TSection> sections_;
};

}  // namespace quarvel
