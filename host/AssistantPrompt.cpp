/*
 * Gathers the system prompt's inputs from the tool settings, the knowledge base, the bridge's user
 * and database and the clock, and leaves the wording to BuildSystemPrompt.
 */
#include <ctime>

#include "host/KYBridge.h"
#include "host/SystemPrompt.h"
#include "host/AssistantTools.h"

namespace quarvel {

std::string TAssistantTools::SystemPrompt() {
    TSystemPromptInputs in;
    in.MemoryEnabled = FMemoryEnabled;
    in.MemoryLayoutHint = FMemoryLayoutHint;
    // The table of contents goes in only when the knowledge base holds entries.
    if (FFachwissen->Count() > 0) in.Inhaltsverzeichnis = FFachwissen->Inhaltsverzeichnis();
    // Without a bridge the user and database fields keep their defaults.
    if (FBridge) {
        in.UserDisplayName = FBridge->UserDisplayName();
        in.UserName = FBridge->UserName();
        in.UserFirstName = FBridge->UserFirstName();
        in.UserClassName = FBridge->UserClassName();
        in.UserOID = FBridge->UserOID();
        in.DatabaseName = FBridge->DatabaseName();
    }
    const std::time_t now = std::chrono::system_clock::to_time_t(FClock->Now());
    localtime_r(&now, &in.Now);
    return BuildSystemPrompt(in);
}

}  // namespace quarvel
