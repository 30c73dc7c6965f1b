/*
 * Parses, compares and formats dotted version texts for the update offer. ParseVersion turns a
 * text into integer parts, CompareVersions pads the shorter list with zeros before comparing part
 * by part, and VersionForDisplay makes text sent by a worker fit for the window and the log.
 */
#include "platform/UpdateCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/Text.h"
#include "common/Utf8.h"
#include "platform/BuildSettings.h"

namespace quarvel {

std::string GetOwnVersion() { return BuildVersion(); }

bool ParseVersion(std::string_view text, std::vector<int>& parts) {
    parts.clear();
    for (const std::string& piece : SplitText(TrimmedView(text), '.')) {
        std::int64_t value = 0;
        // Parsing into 64 bits first means a piece beyond int range is rejected and cannot wrap:
        // "3.4294967296" fails.
        if (!TryParseInt64(piece, value) || value < std::numeric_limits<int>::min() ||
            value > std::numeric_limits<int>::max())
            return false;
        parts.push_back(static_cast<int>(value));
    }
    return !parts.empty();
}

int CompareVersions(std::string_view a, std::string_view b) {
    std::vector<int> pa, pb;
    if (!ParseVersion(a, pa) || !ParseVersion(b, pb)) return 0;
    const std::size_t n = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = i < pa.size() ? pa[i] : 0;
        const int y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string BuildPart(std::string_view version) {
    const std::string_view trimmed = TrimmedView(version);
    const auto dot = trimmed.find('.');
    return std::string(dot == std::string_view::npos ? trimmed : TrimmedView(trimmed.substr(dot + 1)));
}

std::string VersionForDisplay(std::string_view version) {
    const std::string_view trimmed = TrimmedView(version);
    const std::string_view kept = Utf16Cut(trimmed, kMaxVersionDisplay);
    std::string out = SanitizeUtf8(kept);
    // A line break or another control character would start a forged line in the log.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    out = Trimmed(out);
    // Compares the length of the cut text with the trimmed text, so the ellipsis appears only when
    // the cut dropped characters.
    if (kept.size() < trimmed.size()) out += "…";
    return out;
}

}  // namespace quarvel
