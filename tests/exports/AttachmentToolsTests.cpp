/*
 * Tests the assistant tools that find a request's attached files and either store one in an
 * object's document store or append a picture to a formatted text field. Each test builds a
 * TToolsHostRig and a TAttachedFiles set, and passes the list to the tools with SetAttachments
 * before any lookup. It then runs a tool by name with JSON input and checks the confirmation the
 * rig was asked (rig.Asked), the writes, the worker's data and the answer or error text.
 * rig.Answer sets the user's reply to the next confirmation.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/reading/Attachment.h"
#include "tests/fakes/TempFolder.h"
#include "tests/tools/ToolsHostRig.h"

namespace quarvel {
namespace {

using testing::TToolsHostRig;

// Three attached files of a request: a PDF, a picture and a text.
struct TAttachedFiles {
    // Temp is declared before List, so the attachments are destroyed before the folder that holds
    // their files.
    fakes::TTempFolder Temp;
    TAttachmentList List;

    TAttachedFiles() {
        // Nine bytes, which the upload headline later shows as "(9 B)".
        Add("Bericht.pdf", "%PDF-1.4\n");
        // The 8-byte PNG signature plus the 5 bytes of "pixel" gives the 13 bytes that the picture
        // tests expect.
        Add("Foto.PNG", std::string("\x89PNG\r\n\x1a\n", 8) + "pixel");
        Add("notiz.txt", "Hallo");
    }
    void Add(const std::string& name, const std::string& bytes) {
        WriteFileAtomic(Temp.Path() / name, bytes);
        auto a = std::make_unique<TAttachment>((Temp.Path() / name).string());
        // Each file must load without error, or the lookups below would compare against a broken
        // attachment.
        a->Load();
        EXPECT_EQ(a->Error(), "") << name;
        List.push_back(std::move(a));
    }
};

TEST(AttachmentTools, FindAttachmentByNameByPathOrByNumber) {
    TToolsHostRig rig;
    // Before SetAttachments there is no list, so nothing is found and the names read "(keine)".
    EXPECT_EQ(rig.Tools.FindAttachment("Bericht.pdf"), nullptr);  // no list at all
    EXPECT_EQ(rig.Tools.AttachmentNames(), "(keine)");
    TAttachedFiles files;
    rig.Tools.SetAttachments(&files.List);
    EXPECT_EQ(rig.Tools.AttachmentNames(), "Bericht.pdf, Foto.PNG, notiz.txt");
    const std::string fotoPath = files.List[1]->FileName();
    // Names match case-insensitively and after trimming, and the full path matches too. Numbers
    // count from 1, so "2" gives index 1 and " 3 " gives index 2. "0", "4", "-1", "2.5", a bare
    // stem and the empty string match nothing, shown as index -1.
    const std::pair<std::string, int> cases[] = {
        {"Foto.PNG", 1},   {" foto.png ", 1}, {fotoPath, 1}, {"2", 1},  {" 3 ", 2},    {"1", 0},
        {"BERICHT.PDF", 0}, {"0", -1},        {"4", -1},     {"-1", -1}, {"Foto", -1}, {"", -1},
        {"2.5", -1},
    };
    for (const auto& [request, index] : cases) {
        const TAttachment* found = rig.Tools.FindAttachment(request);
        // An index of -1 means the lookup must return nullptr.
        EXPECT_EQ(found, index < 0 ? nullptr : files.List[static_cast<std::size_t>(index)].get()) << request;
    }
}

TEST(AttachmentTools, UploadAsksAndStoresTheFileInTheObjectsDocumentStore) {
    TToolsHostRig rig;
    TAttachedFiles files;
    rig.Tools.SetAttachments(&files.List);
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    // "1" picks the first attachment, Bericht.pdf.
    const Json answer = Json::parse(rig.Run("attach_file_to_object", {{"class_name", "Kurs"}, {"oid", kurs},
                                                                       {"file_name", "1"}}));
    EXPECT_EQ(answer.dump(), R"({"stored":true,"code":1,"message":"Datei in der Ablage gespeichert.",)"
                             R"("object":"Deutsch B1 Intensiv","file":"Bericht.pdf"})");
    // Exactly one confirmation is asked per upload, and it has no rows; the question is the
    // headline with "?" added.
    ASSERT_EQ(rig.Asked.size(), 1u);
    const TAssistantConfirmInfo& info = rig.Asked[0];
    EXPECT_EQ(info.Kind, "file");
    EXPECT_EQ(info.Title, "Datei in Ablage speichern");
    EXPECT_EQ(info.Headline,
              "Datei \"Bericht.pdf\" (9 B) in der Dokumentablage von Kurs \"Deutsch B1 Intensiv\" speichern");
    EXPECT_EQ(info.Details, info.Headline + "?");
    EXPECT_EQ(info.Scope, "Datei in Ablage speichern|Kurs");
    EXPECT_TRUE(info.Rows.empty());
    // The upload appends to the object's document list, so the newest entry is the one just
    // stored.
    const Json stored = rig.Worker.Data().Documents[kurs].back();
    EXPECT_EQ(stored["datei"], "Bericht.pdf");
    EXPECT_EQ(rig.Writes().size(), 1u);
    EXPECT_NE(std::find(rig.Log.begin(), rig.Log.end(),
                        "UploadFile Kurs \"Deutsch B1 Intensiv\" <- Bericht.pdf: Code 1 (Datei in der Ablage gespeichert.)"),
              rig.Log.end());

    // A picture is imported as one.
    const Json picture = Json::parse(rig.Run("attach_file_to_object", {{"class_name", "Kurs"}, {"oid", kurs},
                                                                        {"file_name", "foto.png"}}));
    // The lowercase "foto.png" still resolves, and a picture answers with code 2 where the PDF
    // gave code 1.
    EXPECT_EQ(picture["code"], 2);
    EXPECT_EQ(picture["message"], "Bild in die Ablage importiert.");
}

TEST(AttachmentTools, UploadDeclinedVanishedOrRefusedStoresNothing) {
    TToolsHostRig rig;
    TAttachedFiles files;
    rig.Tools.SetAttachments(&files.List);
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    const Json input{{"class_name", "Kurs"}, {"oid", kurs}, {"file_name", "notiz.txt"}};

    // A declined upload answers stored:false with no code and writes nothing.
    rig.Answer = false;
    EXPECT_EQ(rig.Run("attach_file_to_object", input),
              R"({"stored":false,"message":"Der Benutzer hat das Speichern abgelehnt."})");
    EXPECT_TRUE(rig.Writes().empty());

    rig.Answer = true;
    // The file vanishes after it was loaded, so the tool still finds the attachment but the store
    // reports code 12.
    std::filesystem::remove(files.List[2]->FileName());
    EXPECT_EQ(rig.Run("attach_file_to_object", input),
              R"({"stored":false,"code":12,"message":"Datei nicht gefunden.","object":"Deutsch B1 Intensiv",)"
              R"("file":"notiz.txt"})");
    EXPECT_TRUE(rig.Writes().empty());

    bool isError = false;
    // An unknown name is an error that lists every available attachment.
    EXPECT_EQ(rig.Run("attach_file_to_object", {{"class_name", "Kurs"}, {"oid", kurs}, {"file_name", "fehlt.doc"}},
                      isError),
              "Fehler: Anhang \"fehlt.doc\" nicht gefunden. Verfügbar: Bericht.pdf, Foto.PNG, notiz.txt");
    EXPECT_TRUE(isError);

    // The worker's own refusal (a class without a document store) is the bridge's error.
    const std::string typ = rig.Oid("Kurstyp", "Sprachkurs");
    // Kurstyp has no document store, so the worker refuses with status 14 and the tool turns that
    // into an error.
    EXPECT_EQ(rig.Run("attach_file_to_object", {{"class_name", "Kurstyp"}, {"oid", typ}, {"file_name", "1"}}, isError),
              "Fehler: Die Datei \"Bericht.pdf\" konnte nicht abgelegt werden (Status 14).");
    EXPECT_TRUE(isError);
}

TEST(AttachmentTools, AFileTooLargeForTheStoreIsRefusedInGerman) {
    TToolsHostRig rig;
    TAttachedFiles files;
    // A log of 2 GB attached as text (of which the model sees the start); a
    // hole, so it costs nothing on disk.
    const auto log = files.Temp.Path() / "server.log";
    WriteFileAtomic(log, "Start\n");
    // 2ull << 30 is 2,147,483,648 bytes, which is 2048 MB and shown German-style as "2.048,0 MB",
    // above the 100 MB limit. The file is refused before anything is asked or written.
    std::filesystem::resize_file(log, 2ull << 30);
    auto attached = std::make_unique<TAttachment>(log.string());
    attached->Load();
    ASSERT_EQ(attached->Error(), "");
    files.List.push_back(std::move(attached));
    rig.Tools.SetAttachments(&files.List);
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    bool isError = false;
    EXPECT_EQ(rig.Run("attach_file_to_object", {{"class_name", "Kurs"}, {"oid", kurs}, {"file_name", "server.log"}},
                      isError),
              "Fehler: Die Datei \"server.log\" ist zu groß für die Dokumentablage (2.048,0 MB, höchstens 100 MB).");
    EXPECT_TRUE(isError);
    EXPECT_TRUE(rig.Writes().empty());
}

TEST(AttachmentTools, InsertRichTextImageAsksThenSendsThePicture) {
    TToolsHostRig rig;
    TAttachedFiles files;
    rig.Tools.SetAttachments(&files.List);
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    // The caption is trimmed from "  Gruppenfoto " to "Gruppenfoto" in both the confirmation and
    // the stored picture.
    const Json input{{"class_name", "Kurs"}, {"oid", kurs}, {"file_name", "Foto.PNG"}, {"field", "BeschreibungRTF"},
                     {"caption", "  Gruppenfoto "}, {"width", 300}};

    // The confirmation is recorded even when the user declines, so its rows can be checked here.
    rig.Answer = false;
    EXPECT_EQ(rig.Run("insert_rich_text_image", input),
              "Der Benutzer hat das Einfügen abgelehnt. Nichts wurde gespeichert.");
    EXPECT_TRUE(rig.Writes().empty());
    ASSERT_EQ(rig.Asked.size(), 1u);
    const TAssistantConfirmInfo& info = rig.Asked[0];
    EXPECT_EQ(info.Kind, "update");
    EXPECT_EQ(info.Title, "Bild einfügen");
    EXPECT_EQ(info.Headline, "Kurs \"Deutsch B1 Intensiv\": BeschreibungRTF");
    ASSERT_EQ(info.Rows.size(), 1u);
    EXPECT_EQ(info.Rows[0].NewValue, "Bild \"Foto.PNG\" (13 B) am Ende anhängen, Unterschrift \"Gruppenfoto\"");
    // OldValue shows the field's current text, and NewValue describes the picture to be appended.
    EXPECT_EQ(info.Rows[0].OldValue, "Intensivkurs zur Vorbereitung auf die Prüfung B1.");
    EXPECT_EQ(info.Details, "Bild einfügen: " + info.Headline + "\r\n" + info.Rows[0].NewValue);
    EXPECT_EQ(info.Scope, "Bild einfügen|Kurs");

    rig.Answer = true;
    rig.Run("insert_rich_text_image", input);
    ASSERT_EQ(rig.Writes().size(), 1u);
    const Json& rt = rig.Worker.Data().RichText[kurs + "|BeschreibungRTF"];
    // The picture count of the field after the append; the other fields echo the file name,
    // trimmed caption, width and 13-byte size.
    EXPECT_EQ(rt["bilder"], 2);
    EXPECT_EQ(rt["letztes_bild"]["file_name"], "Foto.PNG");
    EXPECT_EQ(rt["letztes_bild"]["caption"], "Gruppenfoto");
    EXPECT_EQ(rt["letztes_bild"]["width"], 300);
    EXPECT_EQ(rt["letztes_bild"]["bytes"], 13);
}

TEST(AttachmentTools, InsertRichTextImageFindsTheOnePictureAndRefusesOtherFiles) {
    TToolsHostRig rig;
    // Confirmations are answered automatically, so this test never sets rig.Answer.
    rig.Tools.SetAutoConfirm(true);
    TAttachedFiles files;
    rig.Tools.SetAttachments(&files.List);
    const std::string kurs = rig.Oid("Kurs", "Deutsch B1 Intensiv");
    Json input{{"class_name", "Kurs"}, {"oid", kurs}, {"file_name", "screenshot.png"}, {"field", "BeschreibungRTF"}};
    // No "screenshot.png" is attached, but Foto.PNG is the only picture, so it is used.
    rig.Run("insert_rich_text_image", input);  // the only picture among three attachments
    EXPECT_EQ(rig.Worker.Data().RichText[kurs + "|BeschreibungRTF"]["letztes_bild"]["file_name"], "Foto.PNG");

    bool isError = false;
    input["file_name"] = "Bericht.pdf";
    EXPECT_EQ(rig.Run("insert_rich_text_image", input, isError),
              "Fehler: \"Bericht.pdf\" ist kein Bild (PNG, JPEG, GIF oder BMP); andere Dateien mit "
              "attach_file_to_object in die Ablage legen.");

    // A second picture (JPEG signature) ends the single-picture fallback, so the unknown name now
    // fails with the full list.
    files.Add("Zweites.jpg", "\xFF\xD8\xFF\xE0jpeg");
    input["file_name"] = "screenshot.png";
    EXPECT_EQ(rig.Run("insert_rich_text_image", input, isError),
              "Fehler: Anhang \"screenshot.png\" nicht gefunden. Verfügbar: Bericht.pdf, Foto.PNG, notiz.txt, "
              "Zweites.jpg");

    // Replacing a formatted field needs the model to have asked first.
    input["file_name"] = "Zweites.jpg";
    // Replace on a field holding pictures or tables is refused with their counts until
    // overwrite_formatting is given.
    input["mode"] = "Replace";
    EXPECT_TRUE(StartsWith(rig.Run("insert_rich_text_image", input, isError),
                           "Fehler: Das Feld \"BeschreibungRTF\" enthält formatierten Text (Bilder: 2, Tabellen: 0)."));
    EXPECT_TRUE(isError);
    input["overwrite_formatting"] = "ja";
    rig.Run("insert_rich_text_image", input);
    // After the replace, the field holds only the new picture.
    EXPECT_EQ(rig.Worker.Data().RichText[kurs + "|BeschreibungRTF"]["bilder"], 1);
}

}  // namespace
}  // namespace quarvel
