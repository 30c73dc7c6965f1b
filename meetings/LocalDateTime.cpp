/*
 * Converts appointment wall times to and from text. Parsing first strips an optional trailing zone
 * designator, then refuses any stray zone character and reads digits at fixed positions. It
 * validates the fields, and only when a zone was given turns the instant into host local time with
 * localtime_r. DaysFromCivil and DaysInMonth serve WallSeconds, StartOfNextDay and validation.
 * FormatUtcIso goes the other way through mktime and gmtime_r, so both directions follow the
 * host's zone rules.
 */
#include "meetings/LocalDateTime.h"

#include <algorithm>
#include <ctime>
#include <fmt/format.h>

#include "common/Text.h"

namespace quarvel {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so the leap day is the last day of the year. Traced for y
    // 1970, m 1, d 1: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    // Floor division for negative years, so that era stays the 400-year block that contains y.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1900 is not a leap year: it divides by 100 but not by 400. 2000 is a leap year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// The day is incremented and the overflow is carried by hand. For example, day 31 of month 12
// becomes day 1 of month 1 in Year + 1.
TLocalDateTime TLocalDateTime::StartOfNextDay() const {
    TLocalDateTime next{Year, Month, Day + 1, 0, 0, 0};
    if (next.Day > DaysInMonth(Year, Month)) {
        next.Day = 1;
        if (++next.Month > 12) {
            next.Month = 1;
            ++next.Year;
        }
    }
    return next;
}

std::int64_t TLocalDateTime::WallSeconds() const {
    return DaysFromCivil(Year, Month, Day) * 86400 + Hour * 3600 + Minute * 60 + Second;
}

std::string FormatLocalIso(const TLocalDateTime& v) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second);
}

std::string FormatUtcIso(const TLocalDateTime& v) {
    std::tm local{};
    local.tm_year = v.Year - 1900;
    local.tm_mon = v.Month - 1;
    local.tm_mday = v.Day;
    local.tm_hour = v.Hour;
    local.tm_min = v.Minute;
    local.tm_sec = v.Second;
    local.tm_isdst = -1;  // the zone rules decide whether summer time applies
    const std::time_t t = std::mktime(&local);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return FormatLocalIso({utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec});
}

std::string FormatGermanDate(const TLocalDateTime& v) { return fmt::format("{:02}.{:02}.{:04}", v.Day, v.Month, v.Year); }

std::string FormatGermanTime(const TLocalDateTime& v) { return fmt::format("{:02}:{:02}", v.Hour, v.Minute); }

namespace {

bool IsZoneStart(char c) { return c == 'Z' || c == 'z' || c == '+' || c == '-'; }

// Whether anything past the date could be meant as a zone.
bool HasZoneCharacter(std::string_view t) {
    // Starts at index 10 so the date's own hyphens are not taken for a zone sign.
    for (std::size_t i = 10; i < t.size(); ++i)
        if (IsZoneStart(t[i])) return true;
    return false;
}

// A zone designator closing the text after a time of day ("Z", "+hh:mm",
// "+hhmm", "+hh", or with "-"): its length, and the offset east of UTC. 0 when
// the text has none.
std::size_t ZoneSuffix(std::string_view t, int& offsetSeconds) {
    constexpr std::size_t kTimeEnd = 16;  // "yyyy-mm-ddThh:nn"
    offsetSeconds = 0;
    // A trailing Z counts only after a full hour and minute. The size test keeps a bare date from
    // having one.
    if (t.size() > kTimeEnd && (t.back() == 'Z' || t.back() == 'z')) return 1;
    // The longest form is tried first. A tail that is too short or too long starts with a digit or
    // colon instead of a sign, so each designator matches one length.
    for (const std::size_t length : {6u, 5u, 3u}) {
        // kTimeEnd + length keeps the zone after hour and minute: "+01:00" needs at least 22
        // characters.
        if (t.size() < kTimeEnd + length) continue;
        const std::string_view zone = t.substr(t.size() - length);
        if (zone[0] != '+' && zone[0] != '-') continue;
        int hours = 0, minutes = 0;
        if (!ReadDigits(zone, 1, 2, hours)) continue;
        if (length == 6 && (zone[3] != ':' || !ReadDigits(zone, 4, 2, minutes))) continue;
        if (length == 5 && !ReadDigits(zone, 3, 2, minutes)) continue;
        // An offset out of range is not stripped. Its sign then stays in the text, and
        // HasZoneCharacter makes the parse fail.
        if (hours > 18 || minutes > 59) continue;
        // East is positive: "-05" gives -18000 and "+0130" gives 5400.
        offsetSeconds = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        return length;
    }
    return 0;
}

bool IsValid(const TLocalDateTime& v) {
    return v.Year >= 1900 && v.Month >= 1 && v.Month <= 12 && v.Day >= 1 && v.Day <= DaysInMonth(v.Year, v.Month) &&
           v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
}

// The host's local time of an instant given as wall time and offset.
bool ToHostLocalTime(const TLocalDateTime& wall, int offsetSeconds, TLocalDateTime& local) {
    // Subtracting the offset gives UTC seconds: 10:00 at +01:00 becomes 09:00 UTC.
    const std::time_t instant = static_cast<std::time_t>(wall.WallSeconds() - offsetSeconds);
    tzset();  // TZ may have changed since the zone rules were read
    std::tm tm{};
    if (!localtime_r(&instant, &tm)) return false;
    // Clamped to 59 because a tm second may be 60 during a leap second, which IsValid would
    // refuse.
    local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59)};
    return IsValid(local);
}

}  // namespace

bool TryParseIsoDateTime(std::string_view text, TLocalDateTime& value) {
    std::string_view t = TrimmedView(text);
    int offsetSeconds = 0;
    const std::size_t zone = ZoneSuffix(t, offsetSeconds);
    t.remove_suffix(zone);
    // Fewer than 10 characters cannot hold a date. A zone character still present means a
    // designator that ZoneSuffix did not accept, in form or place.
    if (t.size() < 10 || HasZoneCharacter(t)) return false;
    TLocalDateTime v;
    if (!ReadDigits(t, 0, 4, v.Year) || !ReadDigits(t, 5, 2, v.Month) || !ReadDigits(t, 8, 2, v.Day)) return false;
    // Text of 11 to 15 characters keeps midnight: nothing after the date is read.
    if (t.size() >= 16 && (!ReadDigits(t, 11, 2, v.Hour) || !ReadDigits(t, 14, 2, v.Minute))) return false;
    // Anything past the seconds, such as a fraction, is not read.
    if (t.size() >= 19 && !ReadDigits(t, 17, 2, v.Second)) v.Second = 0;  // a second that is no number counts as 0
    if (!IsValid(v)) return false;
    // Without a zone, the fields are taken unchanged as the host's wall clock.
    if (zone == 0) {
        value = v;
        return true;
    }
    return ToHostLocalTime(v, offsetSeconds, value);
}

bool ParseAppointmentTime(std::string_view text, bool isStart, TLocalDateTime& value, std::string& error) {
    if (TryParseIsoDateTime(text, value)) return true;
    error = (isStart ? "Ungültiger Beginn \"" : "Ungültiges Ende \"") + std::string(text) + "\".";
    return false;
}

}  // namespace quarvel
