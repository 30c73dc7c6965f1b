#include "platform/IniFile.h"

#include <algorithm>

#include "common/Text.h"

namespace quarvel {

namespace {

std::string WithoutControls(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

}  // namespace

TIniFile TIniFile::Parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    TIniFile ini;
    TSection* current = nullptr;
    for (std::string_view line : SplitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = TrimmedView(line);
        if (trimmed.empty()) continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            const std::string name = Trimmed(trimmed.substr(1, trimmed.size() - 2));
            current = ini.Find(name);
            if (!current) {
                ini.sections_.push_back({name, {}});
                current = &ini.sections_.back();
            }
            continue;
        }
        if (!current) continue;
        const auto eq = line.find('=');
        const bool comment = trimmed.front() == ';' || trimmed.front() == '#';
        if (comment || eq == std::string_view::npos) {
            current->Values.push_back({{}, {}, std::string(line), false});
            continue;
        }
        // A key given twice keeps its first value (the lookups find the first line);
        // the second line stays in the file as it was.
        current->Values.push_back({Trimmed(line.substr(0, eq)), std::string(line.substr(eq + 1)), std::string(line), true});
    }
    return ini;
}

std::string TIniFile::ToText() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!out.empty()) out += "\r\n";
        out += "[" + s.Name + "]\r\n";
        for (const TLine& l : s.Values) out += (l.Raw.empty() ? l.Key + "=" + l.Value : l.Raw) + "\r\n";
    }
    return out;
}

TIniFile::TSection* TIniFile::Find(std::string_view section) {
    for (auto& s : sections_)
        if (SameTextAscii(s.Name, section)) return &s;
    return nullptr;
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
    return const_cast<TIniFile*>(this)->Find(section);
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_) names.push_back(s.Name);
    return names;
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    if (const TSection* s = Find(section))
        for (const TLine& l : s->Values)
            if (l.IsKey && SameTextAscii(l.Key, key)) return l.Value;
    return std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TSection* s = Find(section);
    if (!s) {
        sections_.push_back({WithoutControls(section), {}});
        s = &sections_.back();
    }
    for (TLine& l : s->Values)
        if (l.IsKey && SameTextAscii(l.Key, key)) {
            l.Value = WithoutControls(value);
            l.Raw.clear();
            return;
        }
    s->Values.push_back({WithoutControls(key), WithoutControls(value), {}, true});
}

void TIniFile::EraseSection(std::string_view section) {
    std::erase_if(sections_, [&](const TSection& s) { return SameTextAscii(s.Name, section); });
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    if (const TSection* s = Find(section))
        for (const TLine& l : s->Values)
            if (l.IsKey && SameTextAscii(l.Key, key)) return true;
    return false;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (TSection* s = Find(section))
        std::erase_if(s->Values, [&](const TLine& l) { return l.IsKey && SameTextAscii(l.Key, key); });
}

}  // namespace quarvel
