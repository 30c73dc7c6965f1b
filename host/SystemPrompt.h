#pragma once
#include <ctime>
#include <string>

namespace quarvel {

// Everything the system prompt names, read at the moment it is built.
struct TSystemPromptInputs {
    bool MemoryEnabled = false;
    std::string MemoryLayoutHint;
    std::string Inhaltsverzeichnis;  // empty when the knowledge base has no chapters
    std::string UserDisplayName;
    std::string UserName;
    std::string UserFirstName;
    std::string UserClassName;
    std::string UserOID;
    std::string DatabaseName;
    std::tm Now{};  // local time
};

// The German system text of every request; CR LF line breaks, no break after
// the closing status line.
std::string BuildSystemPrompt(const TSystemPromptInputs& in);

// German weekday names whatever the process locale (0 = Sonntag, as tm_wday).
const char* GermanWeekday(int wday);

}  // namespace quarvel
