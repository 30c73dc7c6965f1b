/*
 * Finds the host's IANA zone name and maps between it and Windows zone key names. HostIanaZone
 * tries $TZ, the /etc/localtime symlink, /etc/timezone and then ICU's host zone, in that order,
 * and the first usable answer wins. The mappings use ICU while gUseIcu is true and the fixed
 * kZoneMap table otherwise, and CurrentIanaTimeZone runs the host zone through both directions.
 */
#include "meetings/MeetingTimeZone.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include "common/Text.h"

namespace quarvel {

namespace {

// Atomic, so the test switch may be flipped from another thread.
std::atomic<bool> gUseIcu{true};

// The zone name inside a path of the zone database (…/zoneinfo/Europe/Berlin).
std::string ZoneFromPath(std::string_view path) {
    const auto at = path.find("zoneinfo/");
    // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin"; a
    // path without that part gives empty.
    return at == std::string_view::npos ? std::string() : std::string(path.substr(at + 9));
}

std::string ToUtf8(const UChar* text, int32_t length) {
    char buf[256];
    int32_t out = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(buf, sizeof buf, &out, text, length, &status);
    // Empty when conversion fails, gives nothing, or needs all 256 bytes, which also covers a
    // result that did not fit.
    return U_SUCCESS(status) && out > 0 && out < static_cast<int32_t>(sizeof buf) ? std::string(buf, out) : std::string();
}

bool ToUChars(std::string_view text, UChar* buf, int32_t capacity, int32_t& length) {
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buf, capacity, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    // Requires at least one spare slot, so a text filling the whole buffer counts as failed.
    return U_SUCCESS(status) && length > 0 && length < capacity;
}

// ICU's own name for a zone (links such as "Europe/Berlin" vs. aliases resolved).
std::string IcuWindowsId(std::string_view iana) {
    UChar in[128];
    int32_t inLength = 0;
    if (!ToUChars(iana, in, 128, inLength)) return {};
    UChar out[128];
    UErrorCode status = U_ZERO_ERROR;
    // Capacity 127 of the 128 slots; a result of 128 or more counts as failed.
    const int32_t n = ucal_getWindowsTimeZoneID(in, inLength, out, 127, &status);
    return U_SUCCESS(status) && n >= 1 && n <= 127 ? ToUtf8(out, n) : std::string();
}

}  // namespace

void SetZoneIcuEnabled(bool enabled) { gUseIcu = enabled; }

std::string HostIanaZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string value = Trimmed(tz);
        // The leading ':' form of $TZ is stripped, and an absolute path is cut down to the zone
        // after "zoneinfo/".
        if (value.starts_with(':')) value.erase(0, 1);
        if (value.starts_with('/')) value = ZoneFromPath(value);
        // A POSIX rule ("CET-1CEST") names no zone.
        if (!value.empty() && (value.find('/') != std::string::npos || value == "UTC")) return value;
    }
    std::error_code ec;
    // Only a symlink is read; a copied /etc/localtime fails here and the search moves on to
    // /etc/timezone.
    const auto link = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        if (std::string zone = ZoneFromPath(link.string()); !zone.empty()) return zone;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line) && !TrimmedView(line).empty()) return Trimmed(line);
    if (gUseIcu) {
        UChar buf[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucal_getHostTimeZone(buf, 128, &status);
        if (U_SUCCESS(status) && n > 0 && n < 128) return ToUtf8(buf, n);
    }
    return {};
}

std::string WindowsTimeZoneKey() {
    const std::string iana = HostIanaZone();
    if (iana.empty()) return {};
    // With ICU on, an empty ICU result is returned as it is, without falling back to the table.
    if (gUseIcu) return IcuWindowsId(iana);
    for (const auto& row : kZoneMap)
        if (iana == row.Iana) return row.Win;
    // "Etc/UTC" maps to "UTC" although it is not a table entry.
    if (iana == "Etc/UTC") return "UTC";
    return {};
}

std::string WindowsToIanaZone(std::string_view windowsKey) {
    const std::string key = Trimmed(windowsKey);
    if (key.empty()) return {};
    if (gUseIcu) {
        UChar in[128];
        int32_t inLength = 0;
        if (ToUChars(key, in, 128, inLength)) {
            UChar out[128];
            UErrorCode status = U_ZERO_ERROR;
            // No region is given, so ICU picks its default IANA zone for the Windows key.
            const int32_t n = ucal_getTimeZoneIDForWindowsID(in, inLength, nullptr, out, 127, &status);
            if (U_SUCCESS(status) && n >= 1 && n <= 127) return ToUtf8(out, n);
        }
    }
    // Reached both with ICU off and when the ICU conversion fails; key names compare
    // case-insensitively in ASCII.
    for (const auto& row : kZoneMap)
        if (SameTextAscii(key, row.Win)) return row.Iana;
    return {};
}

std::string CurrentIanaTimeZone() { return WindowsToIanaZone(WindowsTimeZoneKey()); }

}  // namespace quarvel
