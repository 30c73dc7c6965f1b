/*
 * Sorts a log line into a kind by its beginning, and decides which kinds each filter chip of the
 * log page shows. The tests run in a fixed order and the first match wins, so a line fitting two
 * groups takes the earlier one: "Werkzeug X fehlgeschlagen" is a tool line, not an error.
 */
#include <array>

#include "common/Text.h"
#include "ui/window/log/LogView.h"

namespace quarvel {

namespace {

bool StartsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes)
        if (StartsWith(text, p)) return true;
    return false;
}

}  // namespace

// Prefixes are compared in lower case; all of them are plain ASCII, so the
// ASCII fold is exact for them whatever letters follow.
TLogKind TLogView::Classify(std::string_view text) {
    // Leading blanks and control characters, every byte up to 0x20, are skipped before comparing.
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
    const std::string t = AsciiLower(text.substr(start));
    if (StartsWithAny(t, {"werkzeug ", "ergebnis ", "anhang"})) return TLogKind::lkTool;
    if (StartsWithAny(t, {"objekt angelegt", "objekt ge", "funktion ", "excel-datei", "word-datei",
                          "datei erstellt", "uploadfile"}))
        return TLogKind::lkObject;
    if (StartsWith(t, "claude:")) return TLogKind::lkClaude;
    // "lehnt " counts anywhere in the line, and this test comes before the error test, so a
    // request line that also says "fehlgeschlagen" stays a request.
    if (StartsWithAny(t, {"anfrage an", "antwort erhalten", "http ", "server-seitige", "ki-anbieter",
                          "vexo-schl"}) ||
        Contains(t, "lehnt "))
        return TLogKind::lkRequest;
    if (StartsWithAny(t, {"fehler", "unbehandelte", "vom benutzer abgelehnt", "markdown konnte"}) ||
        Contains(t, "fehlgeschlagen"))
        return TLogKind::lkError;
    if (StartsWithAny(t, {"verbinde", "verbunden", "verbindung", "veriduzevar", "createsession",
                          "vexoobjects.ini", "anwendung gestartet", "archiv", "ged", "benutzerobjekt",
                          "neues gespr"}))
        return TLogKind::lkConnection;
    return TLogKind::lkOther;
}

bool TLogView::Matches(TLogFilter filter, TLogKind kind) {
    switch (filter) {
        case TLogFilter::lfAll: return true;
        case TLogFilter::lfConnection: return kind == TLogKind::lkConnection;
        case TLogFilter::lfRequests:
            // The requests chip also shows Claude and error lines.
            return kind == TLogKind::lkRequest || kind == TLogKind::lkClaude || kind == TLogKind::lkError;
        case TLogFilter::lfTools: return kind == TLogKind::lkTool;
        case TLogFilter::lfObjects: return kind == TLogKind::lkObject;
    }
    // Reached only for a value outside the enumeration; lkOther lines appear under lfAll alone.
    return false;
}

}  // namespace quarvel
