#include "documents/reading/Attachment.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include <fmt/format.h>

#include "common/Text.h"
#include "common/TextFile.h"
#include "common/Utf8.h"
#include "documents/reading/HtmlEncoding.h"
#include "documents/reading/TextExtraction.h"
#include "platform/Base64.h"
#include "platform/BitmapCodec.h"
#include "platform/BmpHeader.h"

namespace quarvel {

namespace {

// Where a PDF's "%PDF-" header may begin: within the first kilobyte.
constexpr std::size_t kPdfHeaderWindow = 1024;
// HTML is read whole before its tags go, but never more than this.
constexpr std::uint64_t kMaxHtmlBytes = 50ull << 20;
// Enough bytes for one unit more than the cut keeps in any encoding (up to three
// bytes a unit), plus a byte-order mark and a split sequence at the end.
constexpr std::uint64_t kMaxTextFileBytes = 3 * (kAttachmentMaxTextUnits + 1) + 8;

std::string LowerExtension(std::string_view fileName) {
    const std::string name = std::filesystem::path(fileName).filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension, as elsewhere on Linux.
    if (dot == std::string::npos || dot == 0) return {};
    return AsciiLower(std::string_view(name).substr(dot));
}

bool OneOf(std::string_view ext, std::initializer_list<std::string_view> list) {
    for (const std::string_view e : list)
        if (ext == e) return true;
    return false;
}

// What the first bytes say the file is, for the formats the provider accepts;
// empty when they match none of them.
std::string SniffMediaType(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
    // "BM" alone begins many a text; the headers behind it must read as well.
    if (TBmpHeader().Read(bytes)) return "image/bmp";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    // PDF readers accept a few bytes before the header (a mail gateway's or a
    // scanner's), as long as "%PDF-" begins within the first kilobyte.
    if (bytes.starts_with("%PDF") || bytes.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos)
        return "application/pdf";
    return {};
}

std::string FormatName(std::string_view mediaType) {
    if (mediaType == "image/png") return "PNG-Bild";
    if (mediaType == "image/jpeg") return "JPEG-Bild";
    if (mediaType == "image/gif") return "GIF-Bild";
    if (mediaType == "image/webp") return "WebP-Bild";
    if (mediaType == "image/bmp") return "BMP-Bild";
    return "PDF-Dokument";
}

}  // namespace

TAttachmentKind AttachmentKindOf(std::string_view fileName) {
    const std::string ext = LowerExtension(fileName);
    if (OneOf(ext, {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"})) return TAttachmentKind::akImage;
    if (ext == ".pdf") return TAttachmentKind::akPdf;
    if (OneOf(ext, {".xlsx", ".xlsm", ".docx", ".csv", ".txt", ".md", ".json", ".xml", ".log", ".tsv", ".html",
                    ".htm", ".rtf"}))
        return TAttachmentKind::akText;
    return TAttachmentKind::akUnsupported;
}

const std::string& AttachmentFileFilter() {
    static const std::string filter =
        "Alle unterstützten Dateien|*.png;*.jpg;*.jpeg;*.gif;*.webp;*.bmp;*.pdf;*.xlsx;*.xlsm;*.docx;*.csv;*.txt;*.md;"
        "*.json;*.xml;*.log;*.tsv;*.html;*.htm|Bilder|*.png;*.jpg;*.jpeg;*.gif;*.webp;*.bmp|PDF|*.pdf|Excel|*.xlsx;"
        "*.xlsm|Word|*.docx|Text/CSV|*.csv;*.txt;*.md;*.json;*.xml;*.log;*.tsv|Alle Dateien|*.*";
    return filter;
}

TAttachment::TAttachment(std::string fileName)
    : FFileName(std::move(fileName)),
      FName(std::filesystem::path(FFileName).filename().string()),
      FKind(AttachmentKindOf(FFileName)) {}

void TAttachment::Load() {
    FError.clear();
    FTruncated = false;
    FBinary.clear();
    FBinary.shrink_to_fit();
    FText.clear();
    FText.shrink_to_fit();
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        FError = "Datei nicht gefunden";
        return;
    }
    FSize = static_cast<std::int64_t>(st.st_size);
    // A named pipe or a device would block the window on its first read or never end.
    if (!S_ISREG(st.st_mode)) {
        FError = "Keine gewöhnliche Datei (Gerät, Pipe oder Socket)";
        return;
    }
    const std::string ext = LowerExtension(FFileName);
    try {
        LoadContent(ext);
    } catch (const std::exception& e) {
        // Whatever went wrong with the file or its content is the attachment's
        // state, shown on its chip; the window refuses it.
        FError = SanitizeUtf8(e.what());
    }
}

void TAttachment::LoadContent(const std::string& ext) {
    switch (FKind) {
    case TAttachmentKind::akImage: {
        if (FSize > kAttachmentMaxBytes) {
            FError = "Bild ist zu groß (mehr als 30 MB)";
            return;
        }
        FMediaType = ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                     : ext == ".gif"                 ? "image/gif"
                     : ext == ".webp"                ? "image/webp"
                     : ext == ".bmp"                 ? "image/bmp"
                                                     : "image/png";
        break;
    }
    case TAttachmentKind::akPdf:
        if (FSize > kAttachmentMaxBytes) {
            FError = "PDF ist zu groß (mehr als 30 MB)";
            return;
        }
        FMediaType = "application/pdf";
        break;
    case TAttachmentKind::akText:
        LoadText(ext);
        return;
    case TAttachmentKind::akUnsupported:
        FError = "Dateityp wird nicht unterstützt (" + ext + ")";
        return;
    }
    // The size was read before; a file that grew since is still held to the cap.
    bool more = false;
    FBinary = ReadFilePrefix(FFileName, static_cast<std::uint64_t>(kAttachmentMaxBytes), more);
    if (more) {
        FBinary.clear();
        FError = FKind == TAttachmentKind::akPdf ? "PDF ist zu groß (mehr als 30 MB)" : "Bild ist zu groß (mehr als 30 MB)";
        return;
    }
    // The provider rejects a block whose bytes are not what its media type says,
    // and then the whole request; better to say so on the chip. A BMP is
    // decoded, and only a BMP: a PNG named .bmp would be unpacked to hundreds
    // of megabytes of pixels only to be packed again.
    const std::string actual = SniffMediaType(FBinary);
    if (actual != FMediaType) {
        FBinary.clear();
        FBinary.shrink_to_fit();
        FError = actual.empty() ? fmt::format("Inhalt ist kein gültiges {}", FormatName(FMediaType))
                                : fmt::format("Inhalt passt nicht zur Dateiendung (ist ein {})", FormatName(actual));
        return;
    }
    if (FMediaType == "image/bmp") {
        // The file's bytes go once its PNG is written; should that fail,
        // nothing of it stays.
        std::string bmp = std::move(FBinary);
        FBinary.clear();
        FBinary = BmpToPng(bmp, {kAttachmentMaxPictureSide, static_cast<std::size_t>(kAttachmentMaxBytes)});
        FMediaType = "image/png";
    }
}

void TAttachment::LoadText(const std::string& ext) {
    FMediaType = "text/plain";
    bool rowsLeftOut = false;  // a sheet had more rows than are read; its text says so
    bool fileCut = false;      // only the start of the file (or of its text) was read
    if (ext == ".xlsx" || ext == ".xlsm") {
        // Text only as far as the cut below can keep it.
        FText = XlsxToText(FFileName, kAttachmentMaxSheetRows, rowsLeftOut, kMaxTextFileBytes);
    } else if (ext == ".docx") {
        // Only as much as the cut below can keep, however large the document is.
        FText = DocxToText(FFileName, fileCut, kMaxTextFileBytes);
    } else if (ext == ".html" || ext == ".htm") {
        std::string bytes = ReadFilePrefix(FFileName, kMaxHtmlBytes, fileCut);
        std::string page = DecodeHtmlFile(std::move(bytes), fileCut);
        if (fileCut) DropCutMarkup(page);
        FText = HtmlToText(std::move(page));
    } else {
        // Only as much as the cut below can keep: a 2 GB log must not be read whole.
        FText = ReadTextFileAutoEncoding(FFileName, kMaxTextFileBytes, &fileCut);
    }
    const bool tooLong = Utf16Length(FText) > kAttachmentMaxTextUnits;
    if (tooLong) FText.resize(Utf16Cut(FText, kAttachmentMaxTextUnits).size());
    if (tooLong || fileCut || rowsLeftOut) FTruncated = true;
    if (TrimmedView(FText).empty()) {
        FError = "Kein Textinhalt gefunden";
        return;
    }
    // Also a page that the read limit cut says so in its text, short as it may be.
    if (tooLong || fileCut) FText += "\r\n... (gekürzt)";
}

Json TAttachment::ContentBlock() const {
    if (!FError.empty()) return Json();
    Json source = Json::object();
    Json block = Json::object();
    switch (FKind) {
    case TAttachmentKind::akImage:
        block["type"] = "image";
        source["type"] = "base64";
        source["media_type"] = FMediaType;
        // Encoded once, straight into the block, and moved from there on.
        source["data"] = Base64Encode(FBinary);
        block["source"] = std::move(source);
        return block;
    case TAttachmentKind::akPdf:
        block["type"] = "document";
        source["type"] = "base64";
        source["media_type"] = "application/pdf";
        source["data"] = Base64Encode(FBinary);
        block["source"] = std::move(source);
        block["title"] = FName;
        return block;
    case TAttachmentKind::akText:
        block["type"] = "document";
        source["type"] = "text";
        source["media_type"] = "text/plain";
        source["data"] = FText;
        block["source"] = std::move(source);
        block["title"] = FName;
        return block;
    case TAttachmentKind::akUnsupported:
        break;
    }
    return Json();
}

std::string TAttachment::KindText() const {
    switch (FKind) {
    case TAttachmentKind::akImage: return "Bild";
    case TAttachmentKind::akPdf: return "PDF";
    case TAttachmentKind::akText: return "Text";
    case TAttachmentKind::akUnsupported: break;
    }
    return "nicht unterstützt";
}

std::string TAttachment::SizeTextOf(std::int64_t size) {
    if (size >= 1048576) {
        // One decimal with a comma, without grouping: "1,5 MB", "2048,0 MB".
        std::string text = fmt::format("{:.1f}", static_cast<double>(size) / 1048576.0);
        std::replace(text.begin(), text.end(), '.', ',');
        return text + " MB";
    }
    if (size < 1024) return IntToText(size) + " B";
    return IntToText(size / 1024) + " KB";
}

std::string TAttachment::SizeText() const { return SizeTextOf(FSize); }

std::string TAttachment::Summary() const {
    std::string s = FName + " (" + KindText() + ", " + SizeText();
    if (FKind == TAttachmentKind::akText) s += ", " + IntToText(static_cast<std::int64_t>(Utf16Length(FText))) + " Zeichen";
    if (FTruncated) s += ", gekürzt";
    if (!FError.empty()) s += ", FEHLER: " + FError;
    s += ")";
    return s;
}

}  // namespace quarvel
