/*
 * Calendar arithmetic, formatting and ISO parsing for a local date and time without a zone.
 * Parsing refuses any zone designator and checks each field's range with DaysInMonth. WallSeconds
 * counts seconds as if the wall clock were UTC, while FormatUtcIso converts through the process's
 * time zone with mktime.
 */
#include "documents/LocalDateTime.h"

#include <ctime>
#include <fmt/format.h>

#include "common/Text.h"

namespace quarvel {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as months 13 and 14 of the previous year, so the leap day falls
    // at the end of the counted year. Check: 1970-01-01 gives y=1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must lie in 1..12, since it indexes kDays directly.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

TLocalDateTime TLocalDateTime::StartOfNextDay() const {
    TLocalDateTime next{Year, Month, Day + 1, 0, 0, 0};
    // Example: 2024-02-29 rolls to 2024-03-01, and 2023-12-31 to 2024-01-01.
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
    // No zone or summer time applies: 1970-01-02 00:00:01 gives 86401.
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

bool HasZoneDesignator(std::string_view text) {
    const std::string_view t = TrimmedView(text);
    // The first ten characters are only the date "yyyy-mm-dd", whose own dashes must not count as
    // a sign.
    if (t.size() <= 10) return false;
    // Past the date, a "Z" or a sign after the time of day can only be a zone.
    const std::string_view time = t.substr(10);
    return time.find_first_of("Zz+") != std::string_view::npos || time.find('-') != std::string_view::npos;
}

bool TryParseIsoDateTime(std::string_view text, TLocalDateTime& value) {
    const std::string_view t = TrimmedView(text);
    // Date fields are read at the fixed offsets 0, 5 and 8; the hour and minute only when at least
    // 16 characters are present, the second only from 19.
    if (t.size() < 10 || HasZoneDesignator(t)) return false;
    TLocalDateTime v;
    if (!ReadDigits(t, 0, 4, v.Year) || !ReadDigits(t, 5, 2, v.Month) || !ReadDigits(t, 8, 2, v.Day)) return false;
    if (t.size() >= 16 && (!ReadDigits(t, 11, 2, v.Hour) || !ReadDigits(t, 14, 2, v.Minute))) return false;
    if (t.size() >= 19 && !ReadDigits(t, 17, 2, v.Second)) v.Second = 0;  // a second that is no number counts as 0
    // Years before 1900 are refused; on any failure the caller's value is left as it was.
    if (v.Year < 1900 || v.Month < 1 || v.Month > 12 || v.Day < 1 || v.Day > DaysInMonth(v.Year, v.Month) ||
        v.Hour > 23 || v.Minute > 59 || v.Second > 59)
        return false;
    value = v;
    return true;
}

bool ParseAppointmentTime(std::string_view text, bool isStart, TLocalDateTime& value, std::string& error) {
    if (TryParseIsoDateTime(text, value)) return true;
    // A zone gets its own message, which asks for the appointment's local time without a zone.
    if (HasZoneDesignator(text))
        error = fmt::format("{} \"{}\" enthält eine Zeitzone; erwartet wird die Ortszeit des Termins ohne Zonenangabe.",
                            isStart ? "Der Beginn" : "Das Ende", text);
    else
        error = (isStart ? "Ungültiger Beginn \"" : "Ungültiges Ende \"") + std::string(text) + "\".";
    return false;
}

}  // namespace quarvel
