/*
 * Window tests for the composer's attachment row, driven through a TWindowRig with real widgets.
 * Files are made in a temporary folder and reach the row by simulated drops, by direct adds or by
 * the clipboard. The tests check chip captions, rejection of folders, duplicates and unreadable
 * files, removal of one chip with relayout, and the content blocks a send puts into the model
 * request. The send test checks that the row is emptied and hidden.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QLineEdit>
#include <QUrl>

#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/Attachment.h"
#include "ui/KyChip.h"
#include "ui/KyMemo.h"
#include "ui/KyRichView.h"
#include "ui/window/AttachmentRow.h"
#include "ui/window/ChatPage.h"
#include "ui/window/Composer.h"
#include "ui/window/LoginCard.h"
#include "ui/window/SettingsPage.h"
#include "tests/window/WindowTestRig.h"

namespace quarvel {
namespace {

using testing::TWindowRig;
namespace fs = std::filesystem;

// Files to attach, in a folder of their own.
struct TFiles {
    // Owns the temporary folder, so the files live as long as the TFiles value.
    fakes::TTempFolder Temp;
    fs::path Add(const std::string& name, const std::string& bytes) {
        WriteFileAtomic(Temp.Path() / name, bytes);
        return Temp.Path() / name;
    }
    // The eight-byte PNG signature plus a few bytes; the explicit length keeps every byte of the
    // literal.
    fs::path Png(const std::string& name) { return Add(name, std::string("\x89PNG\r\n\x1a\n", 8) + "bild"); }
    fs::path Pdf(const std::string& name) { return Add(name, "%PDF-1.4\n%%EOF\n"); }
};

// Drops the paths on the widget as a file manager would.
void DropFiles(QWidget* target, const std::vector<fs::path>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

std::vector<std::string> ChipCaptions(TAttachmentRow& row) {
    std::vector<std::string> out;
    for (TKyChip* chip : row.Chips()) out.push_back(chip->Caption().toStdString());
    return out;
}

// Dropping while the log page shows switches to the chat page. Of folder, PDF and PNG, only the
// two files become chips, and the folder yields one log line.
TEST(ComposerAttachments, DropsOnComposerTranscriptAndWindowBecomeChipsFoldersAndDuplicatesDoNot) {
    TWindowRig rig;
    rig.Open();
    TFiles files;
    const fs::path folder = files.Temp.Path() / "Ordner";
    fs::create_directories(folder);
    const fs::path a = files.Pdf("Vertrag.pdf"), b = files.Png("Foto.png");
    TFormAssistantMain2& w = *rig.Window;
    w.ShowPage(TPage::pgLog);
    TKyMemo* memo = w.Composer().MemoCommand;
    DropFiles(memo->viewport(), {folder, a, b});
    EXPECT_EQ(w.ActivePage(), TPage::pgChat);
    EXPECT_EQ(ChipCaptions(w.AttachRow()), (std::vector<std::string>{"Vertrag.pdf", "Foto.png"}));
    EXPECT_TRUE(memo->toPlainText().isEmpty());  // no file address typed into the composer
    EXPECT_EQ(rig.LogLines("Ordner werden nicht angehängt: ").size(), 1u);
    EXPECT_FALSE(w.AttachRow().isHidden());  // the chat body itself waits for a login

    // The same file again, once through a detour: still one chip each.
    DropFiles(w.ChatPage().RichViewTranscript->viewport(), {a, files.Temp.Path() / "Ordner" / ".." / "Foto.png"});
    EXPECT_EQ(ChipCaptions(w.AttachRow()).size(), 2u);
    // Another file of the same name in other letter case is another file.
    const fs::path upper = files.Pdf("VERTRAG.pdf");
    // A drop on the window itself also attaches; a name differing only in letter case is taken as
    // a distinct file.
    DropFiles(&w, {upper});
    EXPECT_EQ(ChipCaptions(w.AttachRow()), (std::vector<std::string>{"Vertrag.pdf", "Foto.png", "VERTRAG.pdf"}));
}

TEST(ComposerAttachments, ClosingTheMiddleChipRemovesExactlyThatOneAndAnUnloadableFileWarnsOnce) {
    TWindowRig rig;
    rig.Open();
    TFiles files;
    TFormAssistantMain2& w = *rig.Window;
    TAttachmentRow& row = w.AttachRow();
    // The empty text file is rejected with one warning box and one log line, while the other three
    // become chips.
    row.AddAttachmentFiles({files.Pdf("a.pdf").string(), files.Png("b.png").string(), files.Add("c.txt", "Text").string(),
                            files.Add("leer.txt", "").string()});
    ASSERT_EQ(rig.Ui.Boxes.size(), 1u);
    EXPECT_EQ(rig.Ui.Boxes[0].Kind, TMessageKind::mkWarning);
    EXPECT_NE(rig.Ui.Boxes[0].Text.find("Datei kann nicht angehängt werden:\r\nleer.txt (Text, 0 B, 0 Zeichen, FEHLER: "
                                        "Kein Textinhalt gefunden)"),
              std::string::npos)
        << rig.Ui.Boxes[0].Text;
    EXPECT_EQ(rig.LogLines("Anhang abgelehnt: ").size(), 1u);
    ASSERT_EQ(row.Chips().size(), 3u);

    TKyChip* middle = row.Chips()[1];
    QTest::mouseClick(middle, Qt::LeftButton, Qt::NoModifier, middle->CloseRect().center());
    // The chip is removed with deleteLater, so deferred deletes are flushed before Chips() is
    // read.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ChipCaptions(row), (std::vector<std::string>{"a.pdf", "c.txt"}));
    ASSERT_EQ(row.Attachments().size(), 2u);
    // After removal the remaining chips' Tag properties are renumbered 0 and 1 to match their
    // attachment index.
    EXPECT_EQ(row.Chips()[0]->property("Tag").toInt(), 0);
    EXPECT_EQ(row.Chips()[1]->property("Tag").toInt(), 1);
    // Chips sit 8 pixels apart, and the right neighbour moved left into the freed place.
    EXPECT_EQ(row.Chips()[1]->x(), row.Chips()[0]->x() + row.Chips()[0]->width() + 8);  // no gap left behind
    EXPECT_EQ(rig.LogLines("Anhang entfernt: b.png").size(), 1u);
}

TEST(ComposerAttachments, PastingTextInsertsItPastingAPictureAttachesIt) {
    TWindowRig rig;
    // Set before Open so the pasted picture is stored under the rig's own folder.
    fakes::TScopedEnv cache{"XDG_CACHE_HOME", (rig.AppData.Path() / "cache").string()};
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    TKyMemo* memo = w.Composer().MemoCommand;
    QGuiApplication::clipboard()->setText(QStringLiteral("Hallo Welt"));
    memo->paste();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Hallo Welt"));
    EXPECT_TRUE(w.AttachRow().Chips().empty());

    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30));
    QGuiApplication::clipboard()->setImage(picture);
    memo->paste();
    // A pasted picture adds no text; it becomes one image attachment named "Zwischenablage …"
    // whose file holds the same 4×3 red pixels.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Hallo Welt"));  // no text for a picture
    ASSERT_EQ(w.AttachRow().Attachments().size(), 1u);
    const TAttachment& pasted = *w.AttachRow().Attachments()[0];
    EXPECT_EQ(pasted.Kind(), TAttachmentKind::akImage);
    EXPECT_TRUE(StartsWith(pasted.Name(), "Zwischenablage ")) << pasted.Name();
    const QImage back(QString::fromStdString(pasted.FileName()));
    EXPECT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(200, 30, 30));
    // Cleared so later tests do not paste this picture.
    QGuiApplication::clipboard()->clear();
}

TEST(ComposerAttachments, TheTurnTakesTheRowAndSendsImageAndPdfBlocksInOrder) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    TFiles files;
    TFormAssistantMain2& w = *rig.Window;
    w.AttachRow().AddAttachmentFiles({files.Png("Foto.png").string(), files.Pdf("Vertrag.pdf").string()});
    ASSERT_EQ(w.AttachRow().Chips().size(), 2u);
    // One queued model answer serves the single request this send makes.
    rig.Model.QueueJson(testing::TextAnswer("Gesehen."));
    w.Composer().MemoCommand->setPlainText(QStringLiteral("Was steht darin?"));
    w.ButtonSendClick();
    EXPECT_TRUE(w.AttachRow().Chips().empty());
    EXPECT_TRUE(w.AttachRow().isHidden());
    rig.WaitIdle();

    // The last message of the last request carries the attachments as content blocks.
    const Json body = rig.Model.Requests().back().BodyJson();
    const Json& content = body["messages"].back()["content"];
    std::vector<std::string> shape;
    for (const Json& block : content) {
        std::string type = block["type"];
        // Blocks with a source are named type/media type, so the image reads "image/image/png".
        if (block.contains("source")) type += "/" + block["source"]["media_type"].get<std::string>();
        if (type == "text") type += ":" + block["text"].get<std::string>();
        shape.push_back(type);
    }
    // The order is a text label naming the picture, the image, the PDF document, then the typed
    // question.
    EXPECT_EQ(shape, (std::vector<std::string>{"text:Angehängtes Bild: \"Foto.png\"", "image/image/png",
                                               "document/application/pdf", "text:Was steht darin?"}))
        << content.dump();
    EXPECT_NE(w.TranscriptText().toStdString().find("[Anhänge: Foto.png, Vertrag.pdf]"), std::string::npos);
    EXPECT_EQ(rig.LogLines("Anhang: ").size(), 2u);
}

}  // namespace
}  // namespace quarvel
