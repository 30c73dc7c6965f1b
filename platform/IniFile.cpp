/*
 * Keeps an INI file as sections in file order, each a list of lines that remember their raw text,
 * so comments and untouched keys come back out of ToText as they were read. Sections are found
 * through a lower-cased index of their positions, and keys case-insensitively, by a linear scan
 * or, once a section holds more than eight lines, by a lower-cased key index. Writing a key clears
 * its raw text, so only changed lines are rebuilt as key=value. When a key appears twice, its
 * first line is the one read, written and listed.
 */
#include "platform/IniFile.h"

#include "common/Text.h"

namespace quarvel {

namespace {

// Replaces bytes below 0x20 and DEL with blanks, so a written name or value cannot carry a line
// break into ToText's output and split into extra lines.
std::string WithoutControls(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

}  // namespace

namespace {
constexpr std::size_t kIndexFrom = 8;  // lines in a section; below, a look along them is quicker
}  // namespace

void TIniFile::TSection::Add(TLine line) {
    Values.push_back(std::move(line));
    if (!Indexed) {
        // The ninth line pushes the count past kIndexFrom and builds the index over all lines at
        // once.
        if (Values.size() > kIndexFrom) ReIndex();
    } else if (Values.back().IsKey) {
        // A key given twice keeps its first value: the index names its first line.
        Keys.try_emplace(AsciiLower(Values.back().Key), Values.size() - 1);
    }
}

std::size_t TIniFile::TSection::Place(std::string_view key) const {
    if (Indexed) {
        const auto it = Keys.find(AsciiLower(key));
        return it == Keys.end() ? std::string::npos : it->second;
    }
    for (std::size_t i = 0; i < Values.size(); ++i)
        if (Values[i].IsKey && SameTextAscii(Values[i].Key, key)) return i;
    return std::string::npos;
}

void TIniFile::TSection::ReIndex() {
    Keys.clear();
    // Called after lines are removed, so positions have shifted; a section that shrinks to eight
    // lines or fewer drops back to the linear scan.
    Indexed = Values.size() > kIndexFrom;
    if (!Indexed) return;
    for (std::size_t i = 0; i < Values.size(); ++i)
        if (Values[i].IsKey) Keys.try_emplace(AsciiLower(Values[i].Key), i);
}

TIniFile TIniFile::Parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    TIniFile ini;
    TSection* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = TrimmedView(line);
        if (trimmed.empty()) continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            // A section named twice is one section: the later lines join the first.
            const std::string name = Trimmed(trimmed.substr(1, trimmed.size() - 2));
            current = ini.Find(name);
            if (!current) current = &ini.Add(name);
            continue;
        }
        // Lines before the first section header belong to no section and are dropped.
        if (!current) continue;
        const auto eq = line.find('=');
        const bool comment = trimmed.front() == ';' || trimmed.front() == '#';
        if (comment || eq == std::string_view::npos) {
            // Comments and lines without "=" are kept only as raw text, so lookups never see them.
            current->Add({{}, {}, std::string(line), false});
            continue;
        }
        // The second line of a key given twice stays in the file as it was.
        current->Add({Trimmed(line.substr(0, eq)), std::string(line.substr(eq + 1)), std::string(line), true});
    }
    return ini;
}

std::string TIniFile::ToText() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!out.empty()) out += "\r\n";
        out += "[" + s.Name + "]\r\n";
        // Lines read and never written keep their raw form, original spacing included; written
        // ones are rebuilt from key and value.
        for (const TLine& l : s.Values) out += (l.Raw.empty() ? l.Key + "=" + l.Value : l.Raw) + "\r\n";
    }
    return out;
}

TIniFile::TSection* TIniFile::Find(std::string_view section) {
    const auto it = index_.find(AsciiLower(section));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
    // The non-const Find only looks up, so the const version reuses it.
    return const_cast<TIniFile*>(this)->Find(section);
}

TIniFile::TSection& TIniFile::Add(std::string name) {
    index_.emplace(AsciiLower(name), sections_.size());
    sections_.push_back({std::move(name), {}, {}, false});
    return sections_.back();
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const auto& s : sections_) names.push_back(s.Name);
    return names;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const TSection* s = Find(section))
        for (std::size_t i = 0; i < s->Values.size(); ++i)
            if (s->Values[i].IsKey && s->Place(s->Values[i].Key) == i) keys.push_back(s->Values[i].Key);
    return keys;
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    if (const TSection* s = Find(section))
        if (const std::size_t at = s->Place(key); at != std::string::npos) return s->Values[at].Value;
    return std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // A name is found as given, else as it will stand in the file (control
    // characters as blanks), so writing it twice never makes two of it.
    TSection* s = Find(section);
    if (!s) {
        std::string name = WithoutControls(section);
        s = Find(name);
        if (!s) s = &Add(std::move(name));
    }
    std::size_t at = s->Place(key);
    if (at == std::string::npos) at = s->Place(WithoutControls(key));
    if (at != std::string::npos) {
        TLine& l = s->Values[at];
        // Clearing Raw makes ToText rebuild the line from the stored key and the new value.
        l.Value = WithoutControls(value);
        l.Raw.clear();
        return;
    }
    s->Add({WithoutControls(key), WithoutControls(value), {}, true});
}

void TIniFile::EraseSection(std::string_view section) {
    const auto it = index_.find(AsciiLower(section));
    if (it == index_.end()) return;
    const std::size_t at = it->second;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.erase(it);
    // Sections after the erased one move down one place, and the index must follow: erasing
    // position 1 of three turns position 2 into 1.
    for (auto& [name, place] : index_)
        if (place > at) --place;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const TSection* s = Find(section);
    return s && s->Place(key) != std::string::npos;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    TSection* s = Find(section);
    if (!s || s->Place(key) == std::string::npos) return;
    // Every line with the key goes, duplicates included, and the positions the index holds shift,
    // so it is rebuilt.
    std::erase_if(s->Values, [&](const TLine& l) { return l.IsKey && SameTextAscii(l.Key, key); });
    s->ReIndex();
}

}  // namespace quarvel
