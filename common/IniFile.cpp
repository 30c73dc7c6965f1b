/*
 * Holds an INI file as an ordered vector of sections, each an ordered vector of key/value entries.
 * Parse and Load build these from text, and Text and Save turn them back into CR LF text. Every
 * lookup is a linear scan in Find that compares names without ASCII case, so sections and keys
 * keep the order they were first seen in. Obtain is the only place that adds a section, so no two
 * sections share a name ignoring case.
 */
#include "common/IniFile.h"

#include <algorithm>
#include <system_error>

#include "common/Exception.h"
#include "common/Text.h"

namespace quarvel {

TIniFile TIniFile::Load(const std::filesystem::path& path) {
    std::error_code ec;
    // The error-code form of exists does not throw: a path whose state cannot be read also counts
    // as missing and gives an empty INI.
    if (!std::filesystem::exists(path, ec)) return {};
    return Parse(ReadTextFile(path));
}

TIniFile TIniFile::Parse(std::string_view text) {
    // A leading UTF-8 byte-order mark is dropped so it does not become part of the first section
    // name or key.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    TIniFile ini;
    TSection* current = nullptr;
    for (const std::string& rawLine : SplitText(text, '\n')) {
        // Only the line end goes; blanks at the end of a value are part of it.
        std::string_view full = rawLine;
        if (!full.empty() && full.back() == '\r') full.remove_suffix(1);
        // The trimmed view only decides what kind of line this is; the key and value are cut from
        // the untrimmed one, so for "Key = v " the value is " v " with both blanks.
        std::string_view line = TrimmedView(full);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // A header without ']' is skipped as a whole, and the key lines after it still go to
            // the section before it.
            if (close == std::string_view::npos) continue;
            // Obtain merges a repeated header, ignoring case, into the earlier section of that
            // name, so its keys join that section.
            current = &ini.Obtain(TrimmedView(line.substr(1, close - 1)));
            continue;
        }
        std::size_t eq = full.find('=');
        // Lines without '=' and key lines before the first section header are dropped.
        if (eq == std::string_view::npos || current == nullptr) continue;
        std::string key(TrimmedView(full.substr(0, eq)));
        if (key.empty()) continue;
        std::string value(full.substr(eq + 1));
        auto it = std::find_if(current->Entries.begin(), current->Entries.end(),
                               [&](const TEntry& e) { return SameTextAscii(e.Key, key); });
        if (it == current->Entries.end()) current->Entries.push_back({std::move(key), std::move(value)});
        // The first of two equal keys wins, as the Windows reader did.
    }
    return ini;
}

std::string TIniFile::Text() const {
    std::string out;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        // A blank line separates sections; a section without entries still writes its header, so
        // it survives a round trip.
        if (i > 0) out += "\r\n";
        out += '[' + sections_[i].Name + "]\r\n";
        for (const TEntry& e : sections_[i].Entries) out += e.Key + '=' + e.Value + "\r\n";
    }
    return out;
}

void TIniFile::Save(const std::filesystem::path& path, TFileAccess access) const {
    WriteTextFileAtomic(path, Text(), false, access);
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const TSection& s) { return SameTextAscii(s.Name, section); });
    return it == sections_.end() ? nullptr : &*it;
}

TIniFile::TSection& TIniFile::Obtain(std::string_view section) {
    // The const_cast only removes the const that Find adds; the section lives in the non-const
    // sections_.
    if (const TSection* s = Find(section)) return const_cast<TSection&>(*s);
    // push_back may move every section, so a reference from an earlier Obtain or Find is not valid
    // after a new section is added.
    sections_.push_back({std::string(section), {}});
    return sections_.back();
}

const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const {
    const TSection* s = Find(section);
    if (s == nullptr) return nullptr;
    for (const TEntry& e : s->Entries)
        if (SameTextAscii(e.Key, key)) return &e.Value;
    return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(section, key) != nullptr;
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> names;
    for (const TSection& s : sections_) names.push_back(s.Name);
    return names;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const TSection* s = Find(section))
        for (const TEntry& e : s->Entries) keys.push_back(e.Key);
    return keys;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const std::string* value = FindValue(section, key);
    return value ? *value : std::string(def);
}

std::int64_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int64_t def) const {
    const std::string* value = FindValue(section, key);
    std::int64_t number = 0;
    // The value is trimmed before parsing, so " 42 " reads as 42; a missing key or any text that
    // TryParseInt64 rejects gives def.
    if (value == nullptr || !TryParseInt64(TrimmedView(*value), number)) return def;
    return number;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Goes through ReadInteger with the default as 1 or 0, so "true" gives def, not true, and "2"
    // gives true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string clean(value);
    // For example, "a\r\nb" is stored as "a  b" with two blanks.
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    TSection& s = Obtain(section);
    for (TEntry& e : s.Entries)
        if (SameTextAscii(e.Key, key)) {
            e.Value = std::move(clean);
            return;
        }
    s.Entries.push_back({std::string(key), std::move(clean)});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    WriteString(section, key, IntToText(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    // "1" and "0" are the values that ReadBool reads back as true and false.
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    // At most one section can match, since Obtain never adds a second one of the same name; every
    // entry with the key's name in it is removed.
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const TSection& s) { return SameTextAscii(s.Name, section); });
    if (it == sections_.end()) return;
    std::erase_if(it->Entries, [&](const TEntry& e) { return SameTextAscii(e.Key, key); });
}

void TIniFile::EraseSection(std::string_view section) {
    // Removes the section together with all its entries; a name that is not there changes nothing.
    std::erase_if(sections_, [&](const TSection& s) { return SameTextAscii(s.Name, section); });
}

}  // namespace quarvel
