/*
 * Writes a ZIP archive through minizip, one deflated entry at a time. BeginEntry opens an entry
 * and ends any open one first, Write passes the bytes in slices, EndEntry closes the entry, and
 * Close ends the last entry and writes the central directory. FInEntry records whether an entry is
 * open, so ending twice is harmless. TZipEntryStream sends a TChunkedText's flushed bytes into
 * Write, between BeginEntry in its constructor and EndEntry in Finish.
 */
#include "documents/ZipWriter.h"

#include <ctime>
#include <fmt/format.h>
#include <zip.h>

namespace quarvel {

namespace {
zipFile Handle(void* zip) { return static_cast<zipFile>(zip); }
}  // namespace

TZipWriter::TZipWriter(const std::filesystem::path& path, int level) : FPath(path), FLevel(level) {
    FZip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (FZip == nullptr)
        throw EZipError(fmt::format("Das ZIP-Archiv „{}“ konnte nicht angelegt werden.", path.string()));
}

TZipWriter::~TZipWriter() {
    if (FZip == nullptr) return;
    if (FInEntry) zipCloseFileInZip(Handle(FZip));
    // Results are ignored here; only Close reports whether the directory was written.
    zipClose(Handle(FZip), nullptr);
}

void TZipWriter::BeginEntry(std::string_view name) {
    if (FInEntry) EndEntry();
    zip_fileinfo info{};
    // A fixed DOS time keeps packages byte-identical across runs; readers need none.
    info.tmz_date.tm_year = 1980;
    // Day 1, because a day of zero is no valid date.
    info.tmz_date.tm_mday = 1;
    const std::string entry(name);
    const int rc = zipOpenNewFileInZip64(Handle(FZip), entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, FLevel, 0);
    if (rc != ZIP_OK)
        throw EZipError(fmt::format("Der Eintrag „{}“ konnte nicht in „{}“ angelegt werden (Fehler {}).", entry,
                                    FPath.string(), rc));
    FInEntry = true;
}

void TZipWriter::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // The length parameter is unsigned, so input goes in slices of at most 1 GiB; for example,
        // 2.5 GiB is written as 1, 1 and 0.5 GiB.
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int rc = zipWriteInFileInZip(Handle(FZip), bytes.data(), piece);
        if (rc != ZIP_OK)
            throw EZipError(fmt::format("In das ZIP-Archiv „{}“ konnte nicht geschrieben werden (Fehler {}).",
                                        FPath.string(), rc));
        bytes.remove_prefix(piece);
    }
}

void TZipWriter::EndEntry() {
    if (!FInEntry) return;
    // Cleared before the close, so the destructor does not close a failed entry a second time.
    FInEntry = false;
    const int rc = zipCloseFileInZip(Handle(FZip));
    if (rc != ZIP_OK)
        throw EZipError(fmt::format("Ein Eintrag des ZIP-Archivs „{}“ konnte nicht abgeschlossen werden (Fehler {}).",
                                    FPath.string(), rc));
}

void TZipWriter::AddEntry(std::string_view name, std::string_view bytes) {
    BeginEntry(name);
    Write(bytes);
    EndEntry();
}

void TZipWriter::Close() {
    EndEntry();
    // FZip is cleared before zipClose, so if the close fails and raises, the destructor does not
    // close the handle again.
    void* zip = FZip;
    FZip = nullptr;
    if (zipClose(Handle(zip), nullptr) != ZIP_OK)
        throw EZipError(fmt::format("Das ZIP-Archiv „{}“ konnte nicht abgeschlossen werden.", FPath.string()));
}

TZipEntryStream::TZipEntryStream(TZipWriter& zip, std::string_view name)
    : TChunkedText([&zip](std::string_view bytes) { zip.Write(bytes); }), FZip(zip) {
    FZip.BeginEntry(name);
}

void TZipEntryStream::Finish() {
    // Flushed first, so buffered text lands in this entry before the entry is closed.
    Flush();
    FZip.EndEntry();
}

}  // namespace quarvel
