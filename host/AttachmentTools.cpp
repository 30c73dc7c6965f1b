#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/reading/Attachment.h"
#include "documents/exports/ExportFileName.h"
#include "host/KYBridge.h"
#include "host/WorkerJson.h"
#include "host/AssistantTools.h"

namespace quarvel {

namespace {

constexpr std::size_t kMaxExtensionChars = 10;

bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The worker's "endung" names the saved file's type, so it counts only when it
// is a plain extension (an optional dot, then 1 to 10 letters or digits); with a
// slash, a blank or a second dot in it, it could steer the name somewhere else.
std::string PlainExtension(std::string_view endung) {
    if (!endung.empty() && endung.front() == '.') endung.remove_prefix(1);
    if (endung.empty() || endung.size() > kMaxExtensionChars || !std::all_of(endung.begin(), endung.end(), IsAsciiAlnum))
        return {};
    return "." + std::string(endung);
}

// The file-name part of the worker's "datei", split at its last dot; the
// extension keeps only letters and digits.
struct TDocumentName {
    std::string Stem;
    std::string Extension;  // with its dot, or empty
};

TDocumentName SplitDocumentName(std::string_view datei) {
    if (const auto slash = datei.find_last_of("/\\"); slash != std::string_view::npos) datei.remove_prefix(slash + 1);
    TDocumentName out;
    const auto dot = datei.rfind('.');
    out.Stem = std::string(datei.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    std::string ext;
    for (char c : datei.substr(dot + 1))
        if (IsAsciiAlnum(c) && ext.size() < kMaxExtensionChars) ext += c;
    if (!ext.empty()) out.Extension = "." + ext;
    return out;
}

// Types the desktop may open at once: documents and pictures whose programs
// do not run what is inside. Anything else (programs, scripts, shortcuts,
// office files with macros) stays closed and the model is told where it lies.
bool IsOpenableDocumentType(std::string_view extension) {
    static constexpr std::array<std::string_view, 26> kTypes = {
        ".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods", ".odp",
        ".rtf", ".txt", ".csv",  ".tsv", ".md",   ".log", ".xml",  ".json", ".png", ".jpg",
        ".jpeg", ".gif", ".bmp", ".webp", ".tif", ".tiff"};
    const std::string lower = AsciiLower(extension);
    return std::find(kTypes.begin(), kTypes.end(), lower) != kTypes.end();
}

// The worker's upload statuses. Only 1 and 2 come back from the bridge, which
// raises for every other one, and 12 is its own answer for a local file that is
// gone; the rest stay for a worker that reports them as answers.
std::string UploadMessage(int code) {
    switch (code) {
        case 1: return "Datei in der Ablage gespeichert.";
        case 2: return "Bild in die Ablage importiert.";
        case 10: return "Klasse unbekannt.";
        case 11: return "Ordner der Datei nicht gefunden.";
        case 12: return "Datei nicht gefunden.";
        case 13: return "Objekt nicht gefunden.";
        case 14: return "Objekt hat keine Dokumentablage.";
        case 15: return "Dateityp ist in VEXO/Objects nicht registriert.";
        case 17: return "OID ungültig.";
        case 18: return "Fehler beim Import.";
        default: return "Unbekannter Rückgabecode " + std::to_string(code) + ".";
    }
}

}  // namespace

const TAttachment* TAssistantTools::FindAttachment(const std::string& requested) const {
    if (!FAttachments) return nullptr;
    const std::string wanted = UnicodeFold(Trimmed(requested));
    for (const auto& a : *FAttachments)
        if (UnicodeFold(a->Name()) == wanted || UnicodeFold(a->FileName()) == wanted) return a.get();
    std::int64_t number = 0;
    if (TryParseInt64(TrimmedView(requested), number) && number >= 1 &&
        number <= static_cast<std::int64_t>(FAttachments->size()))
        return (*FAttachments)[static_cast<std::size_t>(number - 1)].get();
    return nullptr;
}

std::string TAssistantTools::AttachmentNames() const {
    std::string names;
    if (FAttachments)
        for (const auto& a : *FAttachments) names += (names.empty() ? "" : ", ") + a->Name();
    return names.empty() ? "(keine)" : names;
}

Json TAssistantTools::ToolAttachFile(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    const std::string cls = InputStr(in, "class_name");
    const std::string oid = InputStr(in, "oid");
    const std::string requested = InputStr(in, "file_name");
    const TAttachment* attachment = FindAttachment(requested);
    if (!attachment)
        throw EAssistantTools(
            fmt::format("Anhang \"{}\" nicht gefunden. Verfügbar: {}", requested, AttachmentNames()));
    const std::string displayName = bridge.DisplayNameOf(cls, oid);

    TAssistantConfirmInfo info;
    info.Kind = "file";
    info.Title = "Datei in Ablage speichern";
    info.Headline = "Datei \"" + attachment->Name() + "\" (" + attachment->SizeText() + ") in der Dokumentablage von " +
                    cls + " \"" + displayName + "\" speichern";
    info.Details = info.Headline + "?";
    info.Scope = info.Title + "|" + cls;
    Json answer = Json::object();
    if (!ConfirmEx(info)) {
        answer["stored"] = false;
        answer["message"] = "Der Benutzer hat das Speichern abgelehnt.";
        return answer;
    }

    const std::filesystem::path path(attachment->FileName());
    const int code = bridge.UploadFile(cls, oid, path.parent_path(), attachment->Name());
    const std::string message = UploadMessage(code);
    Log(fmt::format("UploadFile {} \"{}\" <- {}: Code {} ({})", cls, displayName, attachment->Name(), code, message));
    answer["stored"] = code == 1 || code == 2;
    answer["code"] = code;
    answer["message"] = message;
    answer["object"] = displayName;
    answer["file"] = attachment->Name();
    return answer;
}

Json TAssistantTools::ToolDownloadDocument(const Json* in) {
    TKYBridge& bridge = RequireBridge();
    std::string content;
    Json answer = bridge.DownloadDocument(InputStr(in, "class_name"), InputStr(in, "oid"),
                                          InputStr(in, "document_oid"), content);

    const TDocumentName name = SplitDocumentName(WorkerText(answer, "datei"));
    std::string extension = PlainExtension(WorkerText(answer, "endung"));
    if (extension.empty()) extension = name.Extension;

    TExportFileReservation file(ReserveNamedExportFile(FExportFolder, name.Stem, extension, "Dokument"));
    const std::string path = file.Path().string();
    WriteFileAtomic(file.Path(), content);
    file.Keep();

    answer["pfad"] = path;
    Log("Dokument gespeichert: " + path);
    const bool wanted = InputBool(in, "open", true);
    const bool openable = IsOpenableDocumentType(extension);
    if (wanted && !openable) {
        answer["hinweis"] = "Die Datei wurde nicht geöffnet, weil ihr Typ (" +
                            (extension.empty() ? std::string("ohne Endung") : extension) +
                            ") kein bekannter Dokumenttyp ist. Sie liegt unter dem angegebenen Pfad.";
        Log("Dokument nicht geöffnet (kein bekannter Dokumenttyp): " + path);
    }
    if (OnFileCreated) OnFileCreated(this, path, wanted && openable);
    return answer;
}

}  // namespace quarvel
