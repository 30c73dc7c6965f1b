#include "archive/ArchiveRowText.h"

#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

std::string ArchivePreviewText(const std::string& text) {
    // A row shows one or two lines: what lies past a few hundred characters is
    // never drawn, and laying out a long answer on every paint missed frames.
    const std::string_view head = Utf8ByteCut(text, kArchivePreviewBytes);
    if (head.size() < text.size()) return ArchivePreviewText(std::string(head)) + "…";
    std::string s = ReplaceAll(text, "\r\n", " ");
    s = ReplaceAll(std::move(s), "\n", " ");
    s = ReplaceAll(std::move(s), "---", "");
    s = ReplaceAll(std::move(s), "|", " ");
    s = ReplaceAll(std::move(s), "**", "");
    std::string out;
    out.reserve(s.size());
    for (const char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return Trimmed(out);
}

TArchiveRowText MakeArchiveRowText(const TArchiveEntry& entry) {
    TArchiveRowText row;
    row.Question = ArchivePreviewText(entry.Frage);
    row.Second = entry.Fehler.empty() ? ArchivePreviewText(entry.Antwort) : "Fehler: " + ArchivePreviewText(entry.Fehler);
    if (!entry.Datenbank.empty()) row.DatabaseKey = UnicodeFold(entry.Datenbank);
    return row;
}

std::vector<TArchiveRowText> MakeArchiveRowTexts(const std::vector<TArchiveEntry>& entries) {
    std::vector<TArchiveRowText> rows;
    rows.reserve(entries.size());
    for (const TArchiveEntry& e : entries) rows.push_back(MakeArchiveRowText(e));
    return rows;
}

}  // namespace quarvel
