/*
 * Tests the download_document tool through TExportRig. Each case puts a document's bytes into the
 * fake worker's data as base64, runs the tool, and checks the answer's "pfad", the written bytes,
 * the file mode and the rig's Created record. AddDocument plants documents with chosen "datei" and
 * "endung" fields, so the naming rules can be probed one case at a time. ModeOf reads a saved
 * file's mode without following links. The cases cover counters on repeated saves, unusable names
 * and extensions, a symlink already in the folder, and failures that must leave neither a file nor
 * a Created entry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/Text.h"
#include "common/TextFile.h"
#include "platform/Base64.h"
#include "tests/exports/ExportRig.h"

namespace quarvel {
namespace {

using testing::TExportRig;

// Adds a document to the store of the first course and returns its OID.
std::string AddDocument(TExportRig& rig, const std::string& kurs, const Json& datei, const Json& endung,
                        const std::string& bytes) {
    auto& data = rig.Host.Worker.Data();
    // The OID comes from the fake data itself, so the tool can find the document when it is passed
    // back as document_oid.
    const std::string oid = data.NewOid("Dokument");
    // The content is stored base64-encoded, while "groesse" holds the raw byte count, e.g. 8 for
    // "Inhalt 1".
    Json doc{{"oid", oid}, {"art", "Datei"}, {"name", "Anlage"}, {"groesse", bytes.size()}, {"erstellt", "2026-02-01"},
             {"link", false}, {"gesperrt", false}, {"contentBase64", Base64Encode(bytes)}};
    // A null "datei" or "endung" leaves the key out entirely, which is how cases model documents
    // that lack either field.
    if (!datei.is_null()) doc["datei"] = datei;
    if (!endung.is_null()) doc["endung"] = endung;
    // Each call appends one more entry to the course's list, so a loop over cases builds up
    // documents side by side.
    data.Documents[kurs].push_back(doc);
    return oid;
}

mode_t ModeOf(const std::filesystem::path& file) {
    struct stat st {};
    // lstat reports a symlink's own mode rather than its target's. A failed call becomes a test
    // failure naming the path, and the zero-initialised mode is returned.
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode;
}

TEST(DocumentDownload, SavesInTheExportFolderAndASecondCopyGetsACounter) {
    TExportRig rig;
    const std::string kurs = rig.Host.Oid("Kurs", "Deutsch B1 Intensiv");
    // Index 2 names a document already present in the fake data; the trailing comment gives its
    // stored name.
    const std::string docOid = fakes::TFakeWorkerData::MakeOid("Dokument", 2);  // "Vertrag Muster.docx"
    const Json input{{"class_name", "Kurs"}, {"oid", kurs}, {"document_oid", docOid}};

    const Json first = rig.Export("download_document", input);
    // The same input is sent twice. The first save takes the plain name; the second finds it taken
    // and gets " (2)" before the extension.
    const Json second = rig.Export("download_document", input);
    const auto folder = rig.Folder();
    EXPECT_EQ(first["pfad"], (folder / "Vertrag Muster.docx").string());
    EXPECT_EQ(second["pfad"], (folder / "Vertrag Muster (2).docx").string());
    EXPECT_EQ(first["datei"], "Vertrag Muster.docx");
    // The answer carries the path and name only, never the document's content.
    EXPECT_FALSE(first.contains("contentBase64"));
    EXPECT_FALSE(first.contains("hinweis"));
    EXPECT_EQ(ReadFileBytes(folder / "Vertrag Muster (2).docx"), std::string("PK\x03\x04"));
    // The mask 0111 keeps the three execute bits; a saved document must have none of them set.
    EXPECT_EQ(ModeOf(folder / "Vertrag Muster.docx") & 0111, 0u);
    ASSERT_EQ(rig.Created.size(), 2u);
    // Without an "open" key in the input, the file is reported for opening.
    EXPECT_TRUE(rig.Created[0].Open);
    // Each successful save logs one line with this prefix, so two saves give two lines.
    EXPECT_EQ(rig.LogLinesStartingWith("Dokument gespeichert: ").size(), 2u);

    // "open" false still reports the file, unopened.
    Json quiet = input;
    quiet["open"] = false;
    rig.Export("download_document", quiet);
    // back() is the record of this third call.
    EXPECT_FALSE(rig.Created.back().Open);
}

TEST(DocumentDownload, HostileNamesStayInsideTheFolderAndOnlyDocumentsAreOpened) {
    struct Case {
        Json datei, endung;
        std::string savedAs;
        bool opened;
    } cases[] = {
        {"Bericht.pdf", "../../../boese", "Bericht.pdf", true},      // an "endung" that is a path is dropped
        {"Bericht", "/etc/cron.d/x", "Bericht", false},              // ... and without one in "datei" there is none
        {"../../Vertrag.docx", ".docx", "Vertrag.docx", true},       // the folder part of "datei" is dropped
        {"a\\..\\..\\Scan.PDF", "PDF", "Scan.PDF", true},            // Windows separators too; letter case kept
        {"Notiz.txt", ".txt\n", "Notiz.txt", true},                  // a line break makes "endung" unusable
        {"Setup.exe", "exe", "Setup.exe", false},                    // programs are saved, never opened
        {"Rechnung.pdf", ".sh", "Rechnung.sh", false},               // the worker's type decides, and a script stays shut
        {"Makro.docm", nullptr, "Makro.docm", false},
        {"Bild.p/n\\g", nullptr, "g", false},
        {"Liste.x$l%s", nullptr, "Liste.xls", true},                 // an extension from "datei" keeps letters and digits
        {"..", nullptr, "Dokument", false},                          // never the folder's parent
        {nullptr, "pdf", "Dokument.pdf", true},
        {".", ".odt", "Dokument.odt", true},
        {"  ", "abcdefghijk", "Dokument", false},                    // eleven characters are no extension
        {"..versteckt.txt", ".txt", "versteckt.txt", true},          // never a hidden file
        {"\xE2\x80\xAEtxt.exe", ".exe", "txt.exe", false},          // a right-to-left override would show "exe.txt"
    };
    TExportRig rig;
    const std::string kurs = rig.Host.Oid("Kurs", "Deutsch B1 Intensiv");
    const auto folder = rig.Folder();
    // n numbers the contents so that each case writes distinct bytes, and the read-back proves the
    // file belongs to this case.
    int n = 0;
    for (const auto& c : cases) {
        // Any failure is tagged with the case's raw datei and endung as JSON.
        SCOPED_TRACE(c.datei.dump() + " / " + c.endung.dump());
        const std::string bytes = "Inhalt " + std::to_string(++n);
        const std::string docOid = AddDocument(rig, kurs, c.datei, c.endung, bytes);
        const Json answer =
            rig.Export("download_document", {{"class_name", "Kurs"}, {"oid", kurs}, {"document_oid", docOid}});
        const std::filesystem::path saved = answer.value("pfad", "");
        EXPECT_EQ(saved, folder / c.savedAs);
        // Together with the line above, this pins the file directly inside the export folder,
        // neither in a subfolder nor above it.
        EXPECT_EQ(saved.parent_path(), folder);
        EXPECT_EQ(ReadFileBytes(saved), bytes);
        EXPECT_EQ(ModeOf(saved) & 0111, 0u);
        EXPECT_EQ(rig.Created.back().Open, c.opened);
        // "hinweis" is present exactly when the file is not opened.
        EXPECT_EQ(answer.contains("hinweis"), !c.opened);
        // Removing each file keeps its name free, so no later case picks up a counter, and the
        // check after the loop can require an empty folder.
        std::filesystem::remove(saved);
    }
    EXPECT_TRUE(rig.FilesInFolder().empty());
    // The path-like "endung" of the first case must not have produced a file in the temporary
    // home.
    EXPECT_FALSE(std::filesystem::exists(rig.Home.Temp.Path() / "boese"));
}

TEST(DocumentDownload, APlantedLinkIsNeverWrittenThrough) {
    TExportRig rig;
    const std::string kurs = rig.Host.Oid("Kurs", "Deutsch B1 Intensiv");
    const auto outside = rig.Home.Temp.Path() / "fremd.docx";
    WriteFileAtomic(outside, "bleibt");
    std::filesystem::create_directories(rig.Folder());
    // The link carries the name the document would take and points at a file outside the export
    // folder.
    std::filesystem::create_symlink(outside, rig.Folder() / "Vertrag Muster.docx");

    const Json answer = rig.Export("download_document", {{"class_name", "Kurs"}, {"oid", kurs},
                                                         {"document_oid", fakes::TFakeWorkerData::MakeOid("Dokument", 2)}});
    // The link's name counts as taken, so the save moves on to " (2)".
    EXPECT_EQ(answer["pfad"], (rig.Folder() / "Vertrag Muster (2).docx").string());
    // The target still holds its own text, so the link was not written through.
    EXPECT_EQ(ReadFileBytes(outside), "bleibt");
}

TEST(DocumentDownload, FailuresReachTheModelAndLeaveNoFile) {
    TExportRig rig;
    const std::string kurs = rig.Host.Oid("Kurs", "Deutsch B1 Intensiv");
    // Without document_oid, the error text points the model to list_ablage_documents.
    EXPECT_EQ(rig.Fail("download_document", {{"class_name", "Kurs"}, {"oid", kurs}}),
              "Fehler: Für download_document muss eine document_oid angegeben werden (siehe list_ablage_documents).");
    // A folder that cannot be created: the error names it and nothing is reported as saved.
    WriteFileAtomic(rig.Home.Temp.Path() / "Dokumente", "eine Datei, kein Ordner");
    const std::string text = rig.Fail("download_document", {{"class_name", "Kurs"}, {"oid", kurs},
                                                            {"document_oid", fakes::TFakeWorkerData::MakeOid("Dokument", 1)}});
    EXPECT_TRUE(StartsWith(text, "Fehler: Der Exportordner")) << text;
    EXPECT_TRUE(rig.Created.empty());
}

}  // namespace
}  // namespace quarvel
