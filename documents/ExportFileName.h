#pragma once
#include <filesystem>
#include <string_view>

#include "common/Clock.h"

namespace quarvel {

// Where the requested name comes from: a file name the model chose, or the
// document's title, which is no path ("Quartal 3/2024", "Bericht 2.5 Umsatz").
enum class TExportNameKind { FileName, Title };

// Chooses the export file for a requested name and creates it, empty and
// exclusively, so two exports never write to the same file: of a file name the
// folder part and the extension are dropped, a title is taken whole; the rest is
// made safe; an empty name becomes "Export_yyyymmdd_hhnnss". On a clash the next
// " (n)" is taken. The name stays within 255 bytes. Creates the folder with all
// missing levels. `extension` includes its dot (".xlsx"). Raises EFileError.
std::filesystem::path ReserveExportFile(const std::filesystem::path& folder, std::string_view requestedName,
                                        std::string_view extension, TDateTime now,
                                        TExportNameKind kind = TExportNameKind::FileName);

// A reserved export file that is removed again, while still empty, unless
// Keep() was called: a failed export leaves no empty file behind.
class TExportFileReservation {
public:
    TExportFileReservation(const std::filesystem::path& folder, std::string_view requestedName,
                           std::string_view extension, TDateTime now,
                           TExportNameKind kind = TExportNameKind::FileName)
        : FPath(ReserveExportFile(folder, requestedName, extension, now, kind)) {}
    ~TExportFileReservation();
    TExportFileReservation(const TExportFileReservation&) = delete;
    TExportFileReservation& operator=(const TExportFileReservation&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    void Keep() { FKept = true; }

private:
    std::filesystem::path FPath;
    bool FKept = false;
};

}  // namespace quarvel
