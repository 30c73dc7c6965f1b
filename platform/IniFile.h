#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/KeyedHash.h"

namespace quarvel {

// An INI file held in memory: sections in file order, each with its lines in
// order. Section names and keys compare ignoring the case of A to Z. Lines that
// nobody writes (comments, text without "=", a key given twice) are written back
// as they were read; blank lines and lines before the first section are not kept.
// Sections and keys are found through an index, so a file of many sections or
// keys (a damaged one too) reads and is looked up in time linear in its size.
class TIniFile {
public:
    static TIniFile Parse(std::string_view text);  // a leading UTF-8 BOM is skipped; LF or CR LF
    std::string ToText() const;                    // CR LF line ends, no BOM

    std::vector<std::string> Sections() const;
    bool SectionExists(std::string_view section) const;
    std::vector<std::string> Keys(std::string_view section) const;  // in file order, each once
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
    // Names in the indexes are lower-cased in A to Z only. A damaged or planted
    // file chooses them: hashed with a key of this process.
    using TIndex = TKeyedMap<std::size_t>;
    struct TSection {
        std::string Name;
        std::vector<TLine> Values;
        // Key -> its first line in Values, kept once a section has more lines
        // than a look along them costs.
        TIndex Keys;
        bool Indexed = false;
        void Add(TLine line);
        std::size_t Place(std::string_view key) const;  // npos: no such key
        void ReIndex();
    };
    TSection* Find(std::string_view section);
    const TSection* Find(std::string_view section) const;
    TSection& Add(std::string name);
    std::vector<TSection> sections_;
    TIndex index_;  // section name -> its place in sections_
};

}  // namespace quarvel
