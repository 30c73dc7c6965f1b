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
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            const std::string name = Trimmed(trimmed.substr(1, trimmed.size() - 2));
            current = ini.Find(name);
            if (!current) {
                ini.sections_.push_back({name, {}});
                current = &ini.sections_.back();
            }
            continue;
        }
        const auto eq = line.find('=');
        if (!current || eq == std::string_view::npos) continue;
        const std::string key = Trimmed(line.substr(0, eq));
        const std::string value(line.substr(eq + 1));
        auto it = std::find_if(current->Values.begin(), current->Values.end(),
                               [&](const auto& kv) { return SameTextAscii(kv.first, key); });
        if (it == current->Values.end()) current->Values.emplace_back(key, value);
        // A key given twice keeps its first value, as the section lookup would find it.
    }
    return ini;
}

std::string TIniFile::ToText() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!out.empty()) out += "\r\n";
        out += "[" + s.Name + "]\r\n";
        for (const auto& [k, v] : s.Values) out += k + "=" + v + "\r\n";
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
        for (const auto& [k, v] : s->Values)
            if (SameTextAscii(k, key)) return v;
    return std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TSection* s = Find(section);
    if (!s) {
        sections_.push_back({WithoutControls(section), {}});
        s = &sections_.back();
    }
    for (auto& [k, v] : s->Values)
        if (SameTextAscii(k, key)) {
            v = WithoutControls(value);
            return;
        }
    s->Values.emplace_back(WithoutControls(key), WithoutControls(value));
}

void TIniFile::EraseSection(std::string_view section) {
    std::erase_if(sections_, [&](const TSection& s) { return SameTextAscii(s.Name, section); });
}

}  // namespace quarvel
