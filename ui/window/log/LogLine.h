#pragma once
#include <string>
#include <string_view>

#include "common/Clock.h"

namespace quarvel {

// The kind of a log line, decided by its German beginning.
enum class TLogKind { lkOther, lkConnection, lkRequest, lkTool, lkObject, lkClaude, lkError };

// The log page's filter chips, in the order of their tags.
enum class TLogFilter { lfAll, lfConnection, lfRequests, lfTools, lfObjects };

struct TLogLine {
    TDateTime Time{};
    TLogKind Kind = TLogKind::lkOther;
    std::string Text;  // as logged, not trimmed
};

// The entry of one line in protokoll.log: local "yyyy-mm-dd hh:nn:ss", two
// blanks, the text as logged, CR LF.
std::string FormatLogFileEntry(TDateTime time, std::string_view text);

// "hh:nn:ss" in local time, as the log page shows it.
std::string FormatLogViewTime(TDateTime time);

}  // namespace quarvel
