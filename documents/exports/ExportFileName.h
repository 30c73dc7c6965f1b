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
// made safe and visible (FileNameRules.h); an empty name becomes
// "Export_yyyymmdd_hhnnss". On a clash the next
// " (n)" is taken. The name stays within 255 bytes. Creates the folder with all
// missing levels. `extension` includes its dot (".xlsx"). Raises EFileError.
std::filesystem::path ReserveExportFile(const std::filesystem::path& folder, std::string_view requestedName,
                                        std::string_view extension, TDateTime now,
                                        TExportNameKind kind = TExportNameKind::FileName);

// The same for a name that is already without folder and extension: `stem` is
// made safe and visible but keeps its inner dots; a stem that is empty after
// that becomes `fallback`.
std::filesystem::path ReserveNamedExportFile(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view extension, std::string_view fallback);

// A reserved export file that is removed again, while still empty, unless
// Keep() was called: a failed export leaves no empty file behind.
class TExportFileReservation {
public:
    TExportFileReservation(const std::filesystem::path& folder, std::string_view requestedName,
                           std::string_view extension, TDateTime now,
                           TExportNameKind kind = TExportNameKind::FileName)
        : FPath(ReserveExportFile(folder, requestedName, extension, now, kind)) {}
    explicit TExportFileReservation(std::filesystem::path reserved) : FPath(std::move(reserved)) {}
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
