#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel {

// An INI file held in memory: sections in file order, each with its lines in
// order. Section names and keys compare ignoring the case of A to Z. Lines that
// nobody writes (comments, text without "=", a key given twice) are written back
// as they were read; blank lines and lines before the first section are not kept.
class TIniFile {
public:
    static TIniFile Parse(std::string_view text);  // a leading UTF-8 BOM is skipped; LF or CR LF
    std::string ToText() const;                    // CR LF line ends, no BOM

    std::vector<std::string> Sections() const;
    bool SectionExists(std::string_view section) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // Control characters (CR, LF, tab, …) in the value become blanks, so a value
    // can never start a new line, a second key or a section.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void EraseSection(std::string_view section);
    bool ValueExists(std::string_view section, std::string_view key) const;
    void DeleteKey(std::string_view section, std::string_view key);

private:
    struct TLine {
        std::string Key;    // empty for a line that holds no key
        std::string Value;
        std::string Raw;    // the line as read; empty once the value was written
        bool IsKey = false;
    };
    struct TSection {
        std::string Name;
        std::vector<TLine> Values;
    };
    TSection* Find(std::string_view section);
    const TSection* Find(std::string_view section) const;
    std::vector<TSection> sections_;
};

}  // namespace quarvel
