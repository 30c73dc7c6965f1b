#pragma once
#include <string>
#include <vector>

#include "archive/ChatArchive.h"
#include "common/Clock.h"
#include "conversation/MemoryStore.h"
#include "host/AssistantConfirm.h"
#include "ui/window/chat/ChatTurnDriver.h"

namespace quarvel {

// The canned content of the demonstration mode: a training provider that is
// not a customer, its user, a short conversation with a pending change, three
// memory files and three archived turns.
namespace demo {

inline constexpr const char* kOrganisation = "Bildungszentrum Lahnau";
inline constexpr const char* kCustomerDatabase = "Akademie Nordlicht";
inline constexpr const char* kUserShortName = "jberger";
inline constexpr const char* kUserFirstName = "Jana";
inline constexpr const char* kProvider = "DeutschlandGPT";
inline constexpr const char* kModel = "claude-opus-5";
inline constexpr const char* kAppointment = "Elternabend BvB";
inline constexpr const char* kFolderName = "demo-memories";
inline constexpr const char* kArchiveName = "demo-archiv.db";

// The conversation in transcript order.
std::string GreetingMarkdown();
std::string RequestText();
TActionCard CreatedAppointmentCard();
std::string ConfirmedMarkdown();
std::string DurationText();
// The pending change the panel shows.
TAssistantConfirmInfo PendingChange();

// "/memories/…" and its text, in the order they are written.
std::vector<std::pair<std::string, std::string>> MemoryFiles();
// Writes the three files, each replacing an older copy.
void WriteMemories(TMemoryStore& store);

// The three archived turns, dated relative to now: 13 and 11 days earlier and
// that day (local calendar days, time of day kept), oldest first.
std::vector<TArchiveEntry> ArchiveRows(TDateTime now);
// Adds the rows when the archive holds none; true when it added them.
bool SeedArchive(TChatArchive& archive, TDateTime now);

}  // namespace demo
}  // namespace quarvel
