#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/ExportFileName.h"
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

}  // namespace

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
