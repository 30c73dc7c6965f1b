/*
 * Opens a ZIP archive through minizip. The constructor walks the whole central directory once and
 * records each entry's name, stated size, stated CRC-32 and directory position in three vectors
 * that share indexes. It raises EZipError when the directory is damaged or names more entries than
 * allowed. Two hashed indexes map exact and ASCII-lower-cased names to the first entry of that
 * name, so lookups never walk the directory again. ReadChunks seeks to the recorded position and
 * inflates in 64 KiB pieces that go to a sink. It charges every byte to the entry limit and the
 * reader-wide total, then checks the length and the CRC itself.
 */
#include "documents/ZipReader.h"

#include <fmt/format.h>
#include <unzip.h>
#include <zlib.h>

#include <new>

#include "common/Text.h"

namespace quarvel {

namespace {
unzFile Handle(void* zip) { return static_cast<unzFile>(zip); }
}  // namespace

TZipReader::TZipReader(const std::filesystem::path& path, TZipLimits limits) : FPath(path), FLimits(limits) {
    FZip = unzOpen64(path.c_str());
    if (FZip == nullptr)
        throw EZipError(fmt::format("Die Datei „{}“ ist kein lesbares ZIP-Archiv.", path.string()));
    unz_global_info64 global{};
    // The count in the archive's end record is checked before any entry is walked. If that record
    // cannot be read, the check inside the loop still bounds the count.
    if (unzGetGlobalInfo64(Handle(FZip), &global) == UNZ_OK) CheckEntryCount(global.number_entry);
    int rc = unzGoToFirstFile(Handle(FZip));
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        // This first call passes no name buffer and only learns the name's length.
        if (unzGetCurrentFileInfo64(Handle(FZip), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // minizip leaves a name that fills the buffer without its terminator, so
        // the buffer is sized from the stated length (at most 65535 bytes).
        std::string name(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(Handle(FZip), &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            break;
        name.resize(info.size_filename);
        unz64_file_pos position{};
        if (unzGetFilePos64(Handle(FZip), &position) != UNZ_OK) break;
        // Checked as each entry is added, so an archive whose end record understates its count
        // still raises when the walk reaches entry MaxEntries + 1.
        CheckEntryCount(FEntries.size() + 1);
        FEntries.push_back({std::move(name), info.uncompressed_size});
        FChecksums.push_back(static_cast<std::uint32_t>(info.crc));
        FPositions.emplace_back(position.pos_in_zip_directory, position.num_of_file);
        rc = unzGoToNextFile(Handle(FZip));
    }
    // Any stop other than the end of the list raises, including the breaks above, because rc is
    // still UNZ_OK there. No reader is therefore left with a partial directory.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        unzClose(Handle(FZip));
        FZip = nullptr;
        throw EZipError(fmt::format("Das Inhaltsverzeichnis des ZIP-Archivs „{}“ ist beschädigt.", path.string()));
    }
    FIndex.reserve(FEntries.size());
    FLowerIndex.reserve(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        // try_emplace keeps the first of duplicate names. For example, "A.xml" and "a.xml" both
        // stay reachable by exact name, while FindIgnoringCase returns whichever comes first.
        FIndex.try_emplace(FEntries[i].Name, i);
        FLowerIndex.try_emplace(AsciiLower(FEntries[i].Name), i);
    }
}

// A count equal to MaxEntries still passes. The handle is closed here because the constructor's
// exception means no destructor runs.
void TZipReader::CheckEntryCount(std::uint64_t count) {
    if (count <= FLimits.MaxEntries) return;
    unzClose(Handle(FZip));
    FZip = nullptr;
    throw EZipError(fmt::format("Das ZIP-Archiv „{}“ enthält mehr als {} Einträge.", FPath.string(),
                                FLimits.MaxEntries));
}

TZipReader::~TZipReader() {
    if (FZip != nullptr) unzClose(Handle(FZip));
}

const TZipEntryInfo* TZipReader::Find(std::string_view name) const {
    const auto it = FIndex.find(name);
    return it == FIndex.end() ? nullptr : &FEntries[it->second];
}

const TZipEntryInfo* TZipReader::FindIgnoringCase(std::string_view name) const {
    const auto it = FLowerIndex.find(AsciiLower(name));
    return it == FLowerIndex.end() ? nullptr : &FEntries[it->second];
}

bool TZipReader::Contains(std::string_view name) const { return Find(name) != nullptr; }

void TZipReader::ReadChunks(std::string_view name, const std::function<void(std::string_view)>& sink,
                            std::uint64_t maxEntryBytes) {
    const std::string entry(name);
    const std::uint64_t entryLimit = maxEntryBytes > 0 ? maxEntryBytes : FLimits.MaxEntryBytes;
    const auto found = FIndex.find(name);
    // A missing name becomes the out-of-range index FEntries.size(), which the check below reports
    // as a missing entry, as it does a failed seek.
    const std::size_t index = found == FIndex.end() ? FEntries.size() : found->second;
    unz64_file_pos position{};
    if (index < FEntries.size()) {
        position.pos_in_zip_directory = FPositions[index].first;
        position.num_of_file = FPositions[index].second;
    }
    if (index == FEntries.size() || unzGoToFilePos64(Handle(FZip), &position) != UNZ_OK)
        throw EZipError(fmt::format("Im ZIP-Archiv „{}“ fehlt der Eintrag „{}“.", FPath.string(), entry));
    if (unzOpenCurrentFile(Handle(FZip)) != UNZ_OK)
        throw EZipError(fmt::format("Der Eintrag „{}“ in „{}“ kann nicht gelesen werden.", entry, FPath.string()));
    std::uint64_t entryBytes = 0;
    // The CRC is computed over the inflated bytes and compared with the directory's value at the
    // end.
    uLong crc = crc32(0L, Z_NULL, 0);
    char buf[64 * 1024];
    try {
        for (;;) {
            const int n = unzReadCurrentFile(Handle(FZip), buf, sizeof buf);
            if (n < 0)
                throw EZipError(fmt::format("Der Eintrag „{}“ in „{}“ ist beschädigt (Fehler {}).", entry,
                                            FPath.string(), n));
            if (n == 0) break;
            entryBytes += static_cast<std::uint64_t>(n);
            // FTotal keeps growing across every read of this reader, including entries that later
            // fail, so reading an entry again spends the total budget again.
            FTotal += static_cast<std::uint64_t>(n);
            // Both limits are checked before the piece reaches the sink, so the sink never
            // receives bytes past either limit. With a 64 MiB entry limit, the piece that pushes
            // entryBytes past 67108864 raises instead of being delivered.
            if (entryBytes > entryLimit)
                throw EZipError(fmt::format("Der Eintrag „{}“ in „{}“ ist größer als {} Bytes.", entry,
                                            FPath.string(), entryLimit));
            if (FTotal > FLimits.MaxTotalBytes)
                throw EZipError(fmt::format("Das ZIP-Archiv „{}“ entpackt sich zu mehr als {} Bytes.",
                                            FPath.string(), FLimits.MaxTotalBytes));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(n));
            sink(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    } catch (const std::bad_alloc&) {
        unzCloseCurrentFile(Handle(FZip));
        throw EZipError(fmt::format("Für den Eintrag „{}“ in „{}“ reicht der Arbeitsspeicher nicht.", entry,
                                    FPath.string()));
    } catch (...) {
        unzCloseCurrentFile(Handle(FZip));
        throw;
    }
    // minizip checks the CRC only when the stream delivered every stated byte,
    // so a stream that ends early would pass as a whole entry: both are checked here.
    const int closed = unzCloseCurrentFile(Handle(FZip));
    // Checked against the directory's stated size, so a stream that stops after 1000 of 4096
    // stated bytes raises here even when minizip reported no error.
    if (entryBytes != FEntries[index].Size)
        throw EZipError(fmt::format("Der Eintrag „{}“ in „{}“ ist beschädigt ({} statt {} Bytes).", entry,
                                    FPath.string(), entryBytes, FEntries[index].Size));
    // A failed close and a CRC mismatch both count as damage. The size check runs first, so a
    // short stream is reported with its byte counts.
    if (closed != UNZ_OK || crc != FChecksums[index])
        throw EZipError(fmt::format("Der Eintrag „{}“ in „{}“ ist beschädigt (Prüfsumme).", entry, FPath.string()));
}

std::string TZipReader::Read(std::string_view name) {
    // Grows with what has been read: the stated size is a claim of the archive,
    // and many entries may claim the per-entry cap at once.
    std::string out;
    ReadChunks(name, [&](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace quarvel
