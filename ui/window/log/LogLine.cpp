/*
 * Formats a log line's time: for the file, the local date and time, two blanks, the text and CR
 * LF; for the page, the local time zero-padded, so 9:05:03 shows as "09:05:03".
 */
#include "ui/window/log/LogLine.h"

#include <ctime>

#include <fmt/format.h>

namespace quarvel {

std::string FormatLogFileEntry(TDateTime time, std::string_view text) {
    std::string entry = FormatLocalDateTime(time);
    entry += "  ";
    entry += text;
    entry += "\r\n";
    return entry;
}

std::string FormatLogViewTime(TDateTime time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace quarvel
