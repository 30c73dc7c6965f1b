#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel {

// A wall-clock date and time of the local zone, as the worker sends appointment
// times: no zone, no daylight-saving flag. Comparisons and differences are taken
// on the wall clock, the conversion to UTC goes through the host's zone rules.
struct TLocalDateTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    auto operator<=>(const TLocalDateTime&) const = default;
    TLocalDateTime StartOfDay() const { return {Year, Month, Day, 0, 0, 0}; }
    TLocalDateTime StartOfNextDay() const;
    // Seconds since 1970-01-01 00:00 on the wall clock (no zone applied).
    std::int64_t WallSeconds() const;
    bool SameDay(const TLocalDateTime& other) const {
        return Year == other.Year && Month == other.Month && Day == other.Day;
    }
};

// "2026-03-04T09:15:00": four-digit year, everything else two digits, no zone.
std::string FormatLocalIso(const TLocalDateTime& value);
// The same moment in UTC, in the same form (without "Z"); the host's zone rules decide.
std::string FormatUtcIso(const TLocalDateTime& value);
// German display forms: "04.03.2026" and "09:15".
std::string FormatGermanDate(const TLocalDateTime& value);
std::string FormatGermanTime(const TLocalDateTime& value);

// Reads "yyyy-mm-dd", "yyyy-mm-ddThh:nn" or "yyyy-mm-ddThh:nn:ss" (trimmed; the
// separators are not checked; a fraction of seconds is allowed) as a local time.
// A time followed by a zone designator ("Z", "+01:00", "+0100", "-05") names an
// instant; it is given as the host's local time of that instant, by the host's
// zone rules. A sign or "Z" anywhere else after the date is refused rather than
// guessed at.
bool TryParseIsoDateTime(std::string_view text, TLocalDateTime& value);
// An appointment's start or end for a meeting request. On failure `error` holds
// the German message: 'Ungültiger Beginn "…".' / 'Ungültiges Ende "…".'.
bool ParseAppointmentTime(std::string_view text, bool isStart, TLocalDateTime& value, std::string& error);

}  // namespace quarvel
