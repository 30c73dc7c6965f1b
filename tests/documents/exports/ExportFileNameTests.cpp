/*
 * Tests turning a requested name into a new file in an export folder. ReserveExportFile creates
 * the file empty, so a later request for the same name sees the clash and gets " (2)", " (3)" and
 * so on. Paths, forbidden characters, leading dots and invisible direction marks are stripped, a
 * name left empty falls back to a timestamp of the given time, and names are kept within 255
 * bytes. TExportFileReservation removes its file on destruction unless Keep is called.
 */
#include <gtest/gtest.h>

#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/exports/ExportFileName.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

TEST(ExportFileName, NamesAreCleanedAndClashesNumbered) {
    fakes::TTempFolder temp;
    // The nested folder need not exist first: the reserved file is later found inside it.
    const auto folder = temp.Path() / "Dokumente" / "Quarvel3";
    const auto now = testkit::FixedNow();
    // Windows separators are cut away and the old extension gives way to the requested one.
    EXPECT_EQ(ReserveExportFile(folder, "C:\\temp\\Liste.csv", ".xlsx", now), folder / "Liste.xlsx");
    EXPECT_EQ(ReserveExportFile(folder, "/tmp/Liste", ".xlsx", now), folder / "Liste (2).xlsx");
    EXPECT_EQ(ReserveExportFile(folder, "Liste.xlsx", ".xlsx", now), folder / "Liste (3).xlsx");
    // The colon becomes an underscore and the outer spaces are trimmed.
    EXPECT_EQ(ReserveExportFile(folder, " Bericht: Q1 ", ".docx", now), folder / "Bericht_ Q1.docx");
    // An empty request falls back to "Export_" plus FixedNow as yyyyMMdd_HHmmss.
    EXPECT_EQ(ReserveExportFile(folder, "", ".json", now), folder / "Export_20240115_103000.json");
    EXPECT_EQ(ReserveExportFile(folder, "???", ".json", now), folder / "___.json");
    // A path ending in a separator leaves no name, so the timestamp fallback is used again; it
    // does not clash with the .json one because the extension differs.
    EXPECT_EQ(ReserveExportFile(folder, "C:\\ordner\\", ".xml", now), folder / "Export_20240115_103000.xml");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Liste (2).xlsx"));
    EXPECT_EQ(std::filesystem::file_size(folder / "Liste (2).xlsx"), 0u);
}

TEST(ExportFileName, NamesWeCreateAreVisibleAndReadTheWayTheyAre) {
    fakes::TTempFolder temp;
    const auto now = testkit::FixedNow();
    struct Case {
        const char* requested;
        TExportNameKind kind;
        const char* saved;
    };
    const Case cases[] = {
        {".", TExportNameKind::Title, "Export_20240115_103000.xlsx"},  // not "..xlsx", a hidden file
        {"..", TExportNameKind::Title, "Export_20240115_103000 (2).xlsx"},
        {" . . ", TExportNameKind::Title, "Export_20240115_103000 (3).xlsx"},
        {".versteckt", TExportNameKind::Title, "versteckt.xlsx"},
        {"..Bericht 2.5", TExportNameKind::Title, "Bericht 2.5.xlsx"},
        {"\xE2\x80\xAEgpj.exe", TExportNameKind::Title, "gpj.exe.xlsx"},  // would show as "exe.jpg.xlsx" reversed
        {"\xE2\x80\xAEgpj.exe", TExportNameKind::FileName, "gpj.xlsx"},
        {"Um\xE2\x81\xA6satz\xE2\x80\x8E", TExportNameKind::FileName, "Umsatz.xlsx"},
        {".profile.xlsx", TExportNameKind::FileName, "profile.xlsx"},
    };
    // Dots alone fall back to the timestamp, and being the same name they are numbered. Title
    // keeps a dotted text whole as the name, while FileName treats its last dot as an extension
    // and replaces it. Format characters anywhere in the name are removed.
    for (const Case& c : cases)
        EXPECT_EQ(ReserveExportFile(temp.Path(), c.requested, ".xlsx", now, c.kind).filename(), c.saved) << c.requested;
    // ReserveNamedExportFile takes its fallback name as an argument ("Dokument") instead of a
    // time.
    EXPECT_EQ(ReserveNamedExportFile(temp.Path(), "..versteckt", ".pdf", "Dokument").filename(), "versteckt.pdf");
    EXPECT_EQ(ReserveNamedExportFile(temp.Path(), ". .", ".pdf", "Dokument").filename(), "Dokument.pdf");
}

TEST(ExportFileName, LongNamesStayWithin255Bytes) {
    fakes::TTempFolder temp;
    std::string wide;
    // Each CJK character is three UTF-8 bytes but one name unit.
    for (int i = 0; i < 120; ++i) wide += "\xE6\x97\xA5";  // 120 units, 360 bytes
    const auto first = ReserveExportFile(temp.Path(), wide, ".xlsx", testkit::FixedNow());
    const auto second = ReserveExportFile(temp.Path(), wide, ".xlsx", testkit::FixedNow());
    EXPECT_LE(first.filename().string().size(), 255u);
    EXPECT_LE(second.filename().string().size(), 255u);
    EXPECT_TRUE(second.filename().string().ends_with(" (2).xlsx"));
    EXPECT_NE(first, second);
    // 249 bytes is 83 whole characters, so no sequence is split, and with the five bytes of
    // ".xlsx" the name is 254 bytes long.
    EXPECT_EQ(first.filename().string(), std::string(wide, 0, 249) + ".xlsx");
}

TEST(ExportFileName, AReservationWithoutAFileIsRemoved) {
    fakes::TTempFolder temp;
    std::filesystem::path failed, written;
    {
        // Leaving the scope without Keep must delete the empty file that was reserved.
        TExportFileReservation reservation(temp.Path(), "Bericht", ".xlsx", testkit::FixedNow());
        failed = reservation.Path();
        EXPECT_TRUE(std::filesystem::exists(failed));
    }
    EXPECT_FALSE(std::filesystem::exists(failed));
    {
        TExportFileReservation reservation(temp.Path(), "Bericht", ".xlsx", testkit::FixedNow());
        written = reservation.Path();
        TExcelWorkbookBuilder builder;
        builder.SaveToFile(written);
        reservation.Keep();
    }
    // The plain name is free again because the first reservation's file was removed, so no " (2)"
    // is added.
    EXPECT_EQ(written, temp.Path() / "Bericht.xlsx");
    EXPECT_GT(std::filesystem::file_size(written), 0u);
}

}  // namespace
}  // namespace quarvel
