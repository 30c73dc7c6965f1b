#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Json.h"
#include "documents/knowledge/Fachwissen.h"
#include "host/AssistantConfirm.h"

namespace quarvel {

class TKYBridge;
class TAssistantTools;
class TAttachment;

// The attachments of one request, in the order they were added.
using TAttachmentList = std::vector<std::unique_ptr<TAttachment>>;

// Failures the tool layer raises itself (guards, refused inputs, consent that
// cannot be asked). Execute turns them into "Fehler: " results like any other.
class EAssistantTools : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EAssistantTools"; }
};

using TAssistantConfirmEvent =
    std::function<bool(TAssistantTools* sender, const std::string& title, const std::string& details)>;
using TAssistantConfirmExEvent = std::function<bool(TAssistantTools* sender, const TAssistantConfirmInfo& info)>;
using TAssistantLogEvent = std::function<void(TAssistantTools* sender, const std::string& message)>;
using TAssistantFileEvent = std::function<void(TAssistantTools* sender, const std::string& fileName, bool open)>;
using TAssistantTableEvent =
    std::function<void(TAssistantTools* sender, const std::string& title, const std::vector<std::string>& headers,
                       const std::vector<std::vector<std::string>>& rows)>;

// The tool layer between the model's tool calls and the host database: the tool
// catalogue, the system prompt, and Execute, which runs one call and gives the
// text that goes back to the model. Holds the bridge without owning it.
class TAssistantTools {
public:
    explicit TAssistantTools(TKYBridge* bridge, std::filesystem::path wissenOrdner = TFachwissen::StandardOrdner());
    ~TAssistantTools();
    TAssistantTools(const TAssistantTools&) = delete;
    TAssistantTools& operator=(const TAssistantTools&) = delete;

    bool AutoConfirm() const { return FAutoConfirm; }
    void SetAutoConfirm(bool value) { FAutoConfirm = value; }
    bool MemoryEnabled() const { return FMemoryEnabled; }
    void SetMemoryEnabled(bool value) { FMemoryEnabled = value; }
    const std::string& MemoryLayoutHint() const { return FMemoryLayoutHint; }
    void SetMemoryLayoutHint(const std::string& value) { FMemoryLayoutHint = value; }
    const std::filesystem::path& ExportFolder() const { return FExportFolder; }
    void SetExportFolder(const std::filesystem::path& value) { FExportFolder = value; }
    // The running request's attachments; the window owns the list (may be null).
    const TAttachmentList* Attachments() const { return FAttachments; }
    void SetAttachments(const TAttachmentList* list) { FAttachments = list; }
    TFachwissen& Fachwissen() { return *FFachwissen; }
    TKYBridge* Bridge() const { return FBridge; }
    // Test seam: the moment the status line of the system prompt names.
    void SetClock(IClock* clock) { FClock = clock ? clock : &SystemClock(); }

    TAssistantConfirmEvent OnConfirm;
    TAssistantConfirmExEvent OnConfirmEx;
    TAssistantLogEvent OnLog;
    TAssistantFileEvent OnFileCreated;
    TAssistantTableEvent OnTable;

    // A new array on every call; the caller owns it.
    Json ToolDefinitions();
    static Json QuerySchema();
    static Json ExportSchema(std::string_view extension, std::string_view titleDescription);

    std::string SystemPrompt();

    // Runs one tool call; never raises. The input stays the caller's (may be null).
    std::string Execute(const std::string& name, const Json* input, bool& isError);
    // Every tool name Execute knows, whether or not the catalogue offers it now.
    static std::vector<std::string> DispatchedToolNames();

    // Input readers: every handler reads its inputs through these; they never raise.
    static std::string InputStr(const Json* input, std::string_view name, std::string_view def = {});
    static int InputInt(const Json* input, std::string_view name, int def);
    static bool InputBool(const Json* input, std::string_view name, bool def);
    static const Json* InputArray(const Json* input, std::string_view name);
    static const Json* InputObject(const Json* input, std::string_view name);

    // Consent. Without AutoConfirm and without any consent event nothing may be
    // written, so both raise EAssistantTools then instead of answering yes.
    bool Confirm(const std::string& title, const std::string& details);
    bool ConfirmEx(const TAssistantConfirmInfo& info);
    void Log(const std::string& message);

    // An attachment by its name or full path (letter case ignored, blanks around
    // it too) or by its number from 1; null when none matches.
    const TAttachment* FindAttachment(const std::string& requested) const;
    // The names joined with ", ", or "(keine)".
    std::string AttachmentNames() const;

    // Text builders of consent questions (need the bridge for display names).
    std::string ChangeSummary(std::string_view className, const Json* properties, const Json* associations);
    std::vector<TAssistantConfirmRow> ChangeRows(std::string_view className, const Json* properties,
                                                 const Json* associations, const Json* current);

private:
    struct TToolRoute {
        std::string_view Name;
        std::string (*Run)(TAssistantTools& tools, const Json* input);
    };
    static const std::vector<TToolRoute>& Routes();

    TKYBridge& RequireBridge() const;
    std::string Dispatch(const std::string& name, const Json* input, bool& known);
    std::string ToolFachwissen(const Json* input);
    std::string Failed(const std::string& name, const std::string& message, bool& isError);
    // A handler's JSON answer as the model reads it; nothing returned reads as "{}".
    static std::string ResultText(const Json& value);
    void ShowCrossTableCard(const Json* input, const Json& answer);
    void ShowBookingCard(const Json& answer);

    // Consent-guarded writes; each returns the tool result text.
    std::string ToolCreateObject(const Json* input);
    std::string ToolUpdateObject(const Json* input);
    std::string ToolSetAssociationItems(const Json* input);
    std::string ToolSetVerteilerItems(const Json* input);
    std::string ToolSetRichText(const Json* input);
    std::string ToolInsertRichTextImage(const Json* input);
    std::string ToolDeleteObject(const Json* input);
    std::string ToolExecuteFunction(const Json* input);
    std::string ToolCreateDocumentFromTemplate(const Json* input);
    std::string ToolAssignRechenfall(const Json* input);

    // File exports; each returns the result object for the model.
    Json ToolExport(const Json* input, std::string_view format);
    Json ToolExportExcel(const Json* input) { return ToolExport(input, "xlsx"); }
    Json ToolExportWord(const Json* input);

    // Online meetings for an appointment; each returns the result object for the model.
    Json ToolCreateTeamsMeeting(const Json* input);
    Json ToolCreateZoomMeeting(const Json* input);
    Json ToolStartConference(const Json* input);
    // Attachments and the document store.
    Json ToolAttachFile(const Json* input);
    Json ToolDownloadDocument(const Json* input);

    TKYBridge* FBridge = nullptr;
    bool FAutoConfirm = false;
    bool FMemoryEnabled = false;
    std::string FMemoryLayoutHint;
    std::filesystem::path FExportFolder;
    const TAttachmentList* FAttachments = nullptr;
    std::unique_ptr<TFachwissen> FFachwissen;
    IClock* FClock = &SystemClock();
};

}  // namespace quarvel
