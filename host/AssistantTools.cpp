/*
 * Holds the tool layer's shared machinery: logging through OnLog, the two consent paths, the
 * knowledge tool and Execute, which logs each call, dispatches it and turns every outcome,
 * exceptions included, into the text returned to the model with isError set.
 */
#include "host/AssistantTools.h"

#include "common/AppFolders.h"
#include "common/JsonWriter.h"
#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

constexpr std::size_t kMaxLoggedInput = 2000;

std::filesystem::path DefaultExportFolder() {
    try {
        return DocumentsFolder() / "Quarvel3";
    } catch (const std::exception&) {
        // When the documents folder cannot be found, the relative "Quarvel3" is used, which
        // resolves against the working directory.
        return "Quarvel3";
    }
}

}  // namespace

TAssistantTools::TAssistantTools(TKYBridge* bridge, std::filesystem::path wissenOrdner)
    : FBridge(bridge), FExportFolder(DefaultExportFolder()),
      FFachwissen(std::make_unique<TFachwissen>(std::move(wissenOrdner))) {
    // The knowledge base's messages go through the same log; FFachwissen is owned by this object,
    // so the captured this lives as long as the lambda.
    FFachwissen->OnLog = [this](const std::string& message) { Log(message); };
}

TAssistantTools::~TAssistantTools() = default;

void TAssistantTools::Log(const std::string& message) {
    // With no OnLog set the message is dropped.
    if (OnLog) OnLog(this, message);
}

bool TAssistantTools::Confirm(const std::string& title, const std::string& details) {
    // AutoConfirm approves before any event is asked.
    if (FAutoConfirm) return true;
    if (!OnConfirm)
        throw EAssistantTools("Die Änderung kann nicht bestätigt werden, weil keine Rückfrage an den Benutzer "
                              "möglich ist. Es wurde nichts geändert.");
    return OnConfirm(this, title, details);
}

bool TAssistantTools::ConfirmEx(const TAssistantConfirmInfo& info) {
    if (FAutoConfirm) return true;
    // Without the detailed event the plain one gets title and details, and Confirm raises when
    // that is also unset.
    if (!OnConfirmEx) return Confirm(info.Title, info.Details);
    return OnConfirmEx(this, info);
}

std::string TAssistantTools::ToolFachwissen(const Json* input) {
    // The command ignores ASCII case; a missing or unknown one searches, with at most 5 results
    // unless max_results says otherwise.
    const std::string command = AsciiLower(InputStr(input, "command", "search"));
    if (command == "list") return FFachwissen->Liste();
    if (command == "read") return FFachwissen->Lies(InputStr(input, "kapitel"), InputStr(input, "abschnitt"));
    return FFachwissen->Suche(InputStr(input, "query"), InputInt(input, "max_results", 5));
}

std::string TAssistantTools::Failed(const std::string& name, const std::string& message, bool& isError) {
    isError = true;
    Log("Werkzeug " + name + " fehlgeschlagen: " + message);
    return "Fehler: " + message;
}

std::string TAssistantTools::Execute(const std::string& name, const Json* input, bool& isError) {
    isError = false;
    // A JSON null input counts as no input, so the log line and the handlers see nullptr.
    if (input && input->is_null()) input = nullptr;
    std::string line = "Werkzeug " + name;
    if (input) {
        const std::string text = JsonToText(*input);
        // At most 2000 UTF-16 units of input are logged; "…" marks a cut.
        const std::string_view cut = Utf16Cut(text, kMaxLoggedInput);
        line += " ";
        line += cut;
        if (cut.size() < text.size()) line += "…";
    }
    Log(line);
    try {
        bool known = true;
        std::string result = Dispatch(name, input, known);
        // Dispatch reports an unknown name through known, not by raising, so this error result
        // skips the "fehlgeschlagen" log of Failed.
        if (!known) {
            isError = true;
            return "Unbekanntes Werkzeug \"" + name + "\".";
        }
        return result;
    } catch (const std::exception& e) {
        // Every exception becomes a logged "Fehler: " result, so nothing leaves Execute.
        return Failed(name, e.what(), isError);
    } catch (...) {
        return Failed(name, "Unbekannter Fehler im Werkzeug.", isError);
    }
}

}  // namespace quarvel
