/*
 * Drives the main window through a test rig to check how dropped files, chosen files and clipboard
 * content become chips in the composer's attachment row, and how the next turn sends them. TFiles
 * writes small files into a temporary folder. DropFiles delivers them as synthetic drag-enter and
 * drop events, or the rig's scripted file dialog returns their paths. ChipCaptions reads the row
 * back for comparison. Other tests check focus, screen pixels and label geometry after a dialog, a
 * turn or a resize, and the tests that use the system clipboard clear it at their end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

#include "common/Text.h"
#include "common/TextFile.h"
#include "documents/reading/Attachment.h"
#include "ui/KyButton.h"
#include "ui/KyChip.h"
#include "ui/KyMemo.h"
#include "ui/KyRichView.h"
#include "ui/window/chat/AttachmentRow.h"
#include "ui/window/chat/ChatPage.h"
#include "ui/window/chat/Composer.h"
#include "ui/window/chat/ConfirmPanel.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/desktop/UiServices.h"
#include "tests/fakes/FakeClipboard.h"
#include "tests/window/WindowTestRig.h"

namespace quarvel {
namespace {

using testing::TWindowRig;
namespace fs = std::filesystem;

// Files to attach, in a folder of their own.
struct TFiles {
    // Every file the helper writes goes into this one folder, so a test can remove them all at
    // once, as the start-folder test does with remove_all.
    fakes::TTempFolder Temp;
    // Returns the same path it wrote, so callers can hand it straight to the row, a drop or the
    // scripted dialog.
    fs::path Add(const std::string& name, const std::string& bytes) {
        WriteFileAtomic(Temp.Path() / name, bytes);
        return Temp.Path() / name;
    }
    // Only the PNG signature plus four bytes, not a complete picture, yet the row accepts it as an
    // image and the turn sends it as image/png.
    fs::path Png(const std::string& name) { return Add(name, std::string("\x89PNG\r\n\x1a\n", 8) + "bild"); }
    // A PDF header and end marker with nothing between them; this is enough for the row to accept
    // it and for the turn to send it as an application/pdf document.
    fs::path Pdf(const std::string& name) { return Add(name, "%PDF-1.4\n%%EOF\n"); }
};

// Drops the paths on the widget as a file manager would.
void DropFiles(QWidget* target, const std::vector<fs::path>& paths) {
    // The mime data lives on the stack and both events point at it, so it must outlive the two
    // sendEvent calls, which deliver synchronously.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    data.setUrls(urls);
    // Aims at the centre so the point lies inside the target whatever its size; the enter event
    // takes an integer point, the drop event a floating one.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The enter event comes first, as in a real drag, so a target that prepares on entering sees
    // the same sequence of events.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// Captions in the row's order, so a test can compare the whole row with an expected list.
std::vector<std::string> ChipCaptions(TAttachmentRow& row) {
    std::vector<std::string> out;
    for (TKyChip* chip : row.Chips()) out.push_back(chip->Caption().toStdString());
    return out;
}

TEST(ComposerAttachments, DropsOnComposerTranscriptAndWindowBecomeChipsFoldersAndDuplicatesDoNot) {
    TWindowRig rig;
    rig.Open();
    TFiles files;
    // An empty folder dropped together with two files must yield one log line and no chip.
    const fs::path folder = files.Temp.Path() / "Ordner";
    fs::create_directories(folder);
    const fs::path a = files.Pdf("Vertrag.pdf"), b = files.Png("Foto.png");
    TFormAssistantMain2& w = *rig.Window;
    // Starting on the log page shows that a drop on the composer switches the window to the chat
    // page.
    w.ShowPage(TPage::pgLog);
    TKyMemo* memo = w.Composer().MemoCommand;
    DropFiles(memo->viewport(), {folder, a, b});
    EXPECT_EQ(w.ActivePage(), TPage::pgChat);
    // The folder came first in the drop, yet only the two files show, and they keep the drop
    // order.
    EXPECT_EQ(ChipCaptions(w.AttachRow()), (std::vector<std::string>{"Vertrag.pdf", "Foto.png"}));
    EXPECT_TRUE(memo->toPlainText().isEmpty());  // no file address typed into the composer
    EXPECT_EQ(rig.LogLines("Ordner werden nicht angehängt: ").size(), 1u);
    EXPECT_FALSE(w.AttachRow().isHidden());  // the chat body itself waits for a login

    // The same file again, once through a detour: still one chip each.
    DropFiles(w.ChatPage().TranscriptView()->viewport(), {a, files.Temp.Path() / "Ordner" / ".." / "Foto.png"});
    // Both entries repeat files already attached: a again, and b reached through Ordner/.. so the
    // count must stay at two.
    EXPECT_EQ(ChipCaptions(w.AttachRow()).size(), 2u);
    // Another file of the same name in other letter case is another file.
    const fs::path upper = files.Pdf("VERTRAG.pdf");
    // The third target: the window itself rather than one of its child views.
    DropFiles(&w, {upper});
    EXPECT_EQ(ChipCaptions(w.AttachRow()), (std::vector<std::string>{"Vertrag.pdf", "Foto.png", "VERTRAG.pdf"}));
}

TEST(ComposerAttachments, ClosingTheMiddleChipRemovesExactlyThatOneAndAnUnloadableFileWarnsOnce) {
    TWindowRig rig;
    rig.Open();
    TFiles files;
    TFormAssistantMain2& w = *rig.Window;
    TAttachmentRow& row = w.AttachRow();
    // Four files in one call; only the empty text file is refused, because no text content is
    // found in it.
    row.AddAttachmentFiles({files.Pdf("a.pdf").string(), files.Png("b.png").string(), files.Add("c.txt", "Text").string(),
                            files.Add("leer.txt", "").string()});
    // Exactly one box for the call, because the three loadable files raise none.
    ASSERT_EQ(rig.Ui.Boxes.size(), 1u);
    EXPECT_EQ(rig.Ui.Boxes[0].Kind, TMessageKind::mkWarning);
    // The message gives the refused file's name, kind, size, character count and reason, on a line
    // after the heading, separated by CR LF.
    EXPECT_NE(rig.Ui.Boxes[0].Text.find("Datei kann nicht angehängt werden:\r\nleer.txt (Text, 0 B, 0 Zeichen, FEHLER: "
                                        "Kein Textinhalt gefunden)"),
              std::string::npos)
        << rig.Ui.Boxes[0].Text;
    EXPECT_EQ(rig.LogLines("Anhang abgelehnt: ").size(), 1u);
    ASSERT_EQ(row.Chips().size(), 3u);

    // The chip is closed by a mouse click on its close area, as a user would close it, rather than
    // by a direct call.
    TKyChip* middle = row.Chips()[1];
    QTest::mouseClick(middle, Qt::LeftButton, Qt::NoModifier, middle->CloseRect().center());
    // processEvents runs the work the click queued; sendPostedEvents with DeferredDelete then
    // deletes the chip scheduled with deleteLater, which processEvents alone does not do here.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ChipCaptions(row), (std::vector<std::string>{"a.pdf", "c.txt"}));
    ASSERT_EQ(row.Attachments().size(), 2u);
    // After the removal, each remaining chip's Tag must equal its new position, 0 and 1, the same
    // index as in Attachments().
    EXPECT_EQ(row.Chips()[0]->property("Tag").toInt(), 0);
    EXPECT_EQ(row.Chips()[1]->property("Tag").toInt(), 1);
    // Chips sit left to right with 8 pixels between them, so c.txt must now start 8 pixels after
    // the right edge of a.pdf.
    EXPECT_EQ(row.Chips()[1]->x(), row.Chips()[0]->x() + row.Chips()[0]->width() + 8);  // no gap left behind
    EXPECT_EQ(rig.LogLines("Anhang entfernt: b.png").size(), 1u);
}

TEST(ComposerAttachments, PastingTextInsertsItPastingAPictureAttachesIt) {
    TWindowRig rig;
    // Redirects the cache to the rig's folder, so the file a pasted picture is staged into lands
    // there rather than in the user's cache.
    fakes::TScopedEnv cache{"XDG_CACHE_HOME", (rig.AppData.Path() / "cache").string()};
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    TKyMemo* memo = w.Composer().MemoCommand;
    QGuiApplication::clipboard()->setText(QStringLiteral("Hallo Welt"));
    // Plain text from the clipboard goes into the memo and adds no attachment.
    memo->paste();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Hallo Welt"));
    EXPECT_TRUE(w.AttachRow().Chips().empty());

    // A 4 by 3 picture in one colour; reading it back from the attachment's file proves that the
    // pixels were stored, not just a name.
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30));
    QGuiApplication::clipboard()->setImage(picture);
    memo->paste();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Hallo Welt"));  // no text for a picture
    ASSERT_EQ(w.AttachRow().Attachments().size(), 1u);
    const TAttachment& pasted = *w.AttachRow().Attachments()[0];
    EXPECT_EQ(pasted.Kind(), TAttachmentKind::akImage);
    // Only the prefix Zwischenablage and a space are fixed; the rest of the name is not checked.
    EXPECT_TRUE(StartsWith(pasted.Name(), "Zwischenablage ")) << pasted.Name();
    // FileName is the staged file on disk, and QImage must be able to load it.
    const QImage back(QString::fromStdString(pasted.FileName()));
    EXPECT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(200, 30, 30));
    // Clears the real system clipboard so that a later test cannot paste this picture.
    QGuiApplication::clipboard()->clear();
}

// Attaching works while a turn runs: the composer is read-only then, but a
// pasted picture still joins the row and waits for the next turn.
TEST(ComposerAttachments, APictureCanBePastedWhileATurnRuns) {
    TWindowRig rig;
    fakes::TScopedEnv cache{"XDG_CACHE_HOME", (rig.AppData.Path() / "cache").string()};
    rig.Open();
    // The window must be active for the later key click to reach the memo through keyboard focus.
    rig.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.Window.get()));
    rig.Login();
    TFormAssistantMain2& w = *rig.Window;
    TKyMemo* memo = w.Composer().MemoCommand;
    // The stalled reply keeps the turn running until ReleaseStalled, so the paste happens
    // mid-turn.
    fakes::TScriptedReply stalled;
    stalled.Stall = true;
    stalled.Body = testing::TextAnswer("Fertig.").dump();
    rig.Model.Queue(stalled);
    memo->setPlainText(QStringLiteral("Lies das."));
    w.ButtonSendClick();
    // A read-only memo proves that the turn is still running at this point.
    ASSERT_TRUE(memo->isReadOnly());
    QImage picture(5, 4, QImage::Format_ARGB32);
    picture.fill(QColor(30, 160, 60));
    QGuiApplication::clipboard()->setImage(picture);
    memo->setFocus();
    // A real Ctrl+V key event rather than paste(), because the key press is what reaches the memo
    // while it is read-only.
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(w.AttachRow().Attachments().size(), 1u);
    // The send cleared the memo's text, and the pasted picture adds none.
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    rig.Model.ReleaseStalled();
    rig.WaitIdle();
    EXPECT_EQ(w.AttachRow().Attachments().size(), 1u);  // for the next turn
    // The running turn's request went out before the paste, so it carries no image block; the
    // picture waits in the row.
    EXPECT_FALSE(rig.Model.Requests().back().Body.find("\"image\"") != std::string::npos);
    QGuiApplication::clipboard()->clear();
}

TEST(ComposerAttachments, AfterTheAttachDialogTheTypingGoesIntoTheCommand) {
    TWindowRig rig;
    rig.Open();
    rig.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.Window.get()));
    rig.Login();
    TFiles files;
    TFormAssistantMain2& w = *rig.Window;
    // The scripted dialog returns these two paths, and WhileChoosing runs while the dialog is
    // open.
    rig.Ui.FilesChosen = {files.Pdf("Vertrag.pdf").string(), files.Png("Foto.png").string()};
    // Shows and accepts a real modal dialog during the choice, so the main window loses activation
    // and focus as it would with a chooser of its own.
    rig.Ui.WhileChoosing = [&] {
        QDialog chooser(rig.Window.get());
        // singleShot(0) fires inside exec's event loop after the dialog is shown; waiting for it
        // to become active first makes sure the focus really moves away before the accept.
        QTimer::singleShot(0, &chooser, [&] {
            (void)QTest::qWaitForWindowActive(&chooser);
            chooser.accept();
        });
        chooser.exec();
    };
    TKyButton* attach = w.Composer().ButtonAttach;
    EXPECT_EQ(attach->toolTip(), QStringLiteral("Datei anhängen (auch per Ziehen und Ablegen)"));
    QTest::mouseClick(attach, Qt::LeftButton);
    // The dialog opened exactly once, with this caption.
    EXPECT_EQ(rig.Ui.FileDialogs, (std::vector<std::string>{"Dateien an die Anfrage anhängen"}));
    EXPECT_EQ(ChipCaptions(w.AttachRow()), (std::vector<std::string>{"Vertrag.pdf", "Foto.png"}));
    // Left on the button, the blank in the request would open the dialog again.
    QTRY_VERIFY(w.isActiveWindow());
    // Focus must come back to the memo when the dialog closes, so the typing below goes into the
    // request.
    ASSERT_EQ(QApplication::focusWidget(), w.Composer().MemoCommand);
    EXPECT_EQ(w.Composer().BorderColor(), QColor(0x1D, 0x4B, 0xFF));  // the card shows where typing goes
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Was steht darin?"));
    EXPECT_EQ(w.Composer().MemoCommand->toPlainText(), QStringLiteral("Was steht darin?"));
    // The typed blanks did not press the attach button, because the dialog count is still one.
    EXPECT_EQ(rig.Ui.FileDialogs.size(), 1u);
}

TEST(ComposerAttachments, TheAttachDialogStartsInTheDocumentsThenInTheLastFolderUsed) {
    TWindowRig rig;
    // A fake home whose Dokumente folder is named as the documents folder, so the dialog's first
    // folder is predictable.
    fakes::TTempFolder home;
    const fs::path documents = home.Path() / "Dokumente";
    fs::create_directories(documents);
    fakes::TScopedEnv homeEnv{"HOME", home.Path().string()};
    fakes::TScopedEnv config{"XDG_CONFIG_HOME", (home.Path() / ".config").string()};
    fs::create_directories(home.Path() / ".config");
    // Maps XDG_DOCUMENTS_DIR to $HOME/Dokumente in the format of the XDG user-dirs file.
    WriteTextFileAtomic(home.Path() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", false);
    rig.Open();
    TFiles files;
    TAttachmentRow& row = rig.Window->AttachRow();
    row.ButtonAttachClick();  // cancelled: nothing chosen, no folder remembered
    rig.Ui.FilesChosen = {files.Pdf("Vertrag.pdf").string()};
    // A file is chosen this time, so its folder, the temp folder, is remembered for the next
    // opening.
    row.ButtonAttachClick();
    // Opens in the temp folder, and FilesChosen still holds Vertrag.pdf, so it is chosen again.
    row.ButtonAttachClick();
    // Gone meanwhile: the documents again.
    rig.Ui.FilesChosen = {};
    // Deleting the remembered folder makes the last opening fall back to the documents folder.
    fs::remove_all(files.Temp.Path());
    row.ButtonAttachClick();
    // Four openings in order: documents twice, since nothing was remembered before the second one,
    // then the temp folder, then documents again once the temp folder is gone.
    EXPECT_EQ(rig.Ui.FileDialogFolders,
              (std::vector<std::string>{documents.string(), documents.string(), files.Temp.Path().string(),
                                        documents.string()}));
}

TEST(ComposerAttachments, APastedFileTheRowRefusesIsRemovedFromTheStagingFolder) {
    TWindowRig rig;
    fakes::TScopedEnv cache{"XDG_CACHE_HOME", (rig.AppData.Path() / "cache").string()};
    // The staging folder under the redirected cache; every staged file is looked for beneath it.
    const fs::path staging = rig.AppData.Path() / "cache" / "Quarvel3" / "Zwischenablage";
    rig.Open();
    TAttachmentRow& row = rig.Window->AttachRow();
    // The fake clipboard replaces the system one, so the test can offer raw picture bytes and
    // virtual files.
    fakes::TFakeClipboard clipboard;
    row.SetClipboard(&clipboard);
    // Lists the regular files at any depth below the staging folder, by name only.
    auto stagedFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(staging))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        return names;
    };
    // A picture over 30 MB: refused, and not left behind.
    clipboard.Picture_ = true;
    // 31 MB plus 512 KB is 33,030,144 bytes, which is above the 30 MB the comment names; the 4000
    // by 3000 size is offered along with the bytes.
    clipboard.Pic = {4000, 3000, std::string(31 * 1024 * 1024 + 512 * 1024, 'p')};
    // PasteFromClipboard returns true even though nothing is attached.
    EXPECT_TRUE(row.PasteFromClipboard());
    EXPECT_TRUE(row.Attachments().empty());
    ASSERT_EQ(rig.Ui.Boxes.size(), 1u);
    EXPECT_NE(rig.Ui.Boxes[0].Text.find("Bild ist zu groß"), std::string::npos) << rig.Ui.Boxes[0].Text;
    // The staged copy of the refused picture was deleted, leaving the folder empty.
    EXPECT_EQ(stagedFiles(), std::vector<std::string>{});
    // Mail attachments: the one of an unsupported kind goes, the note stays with its chip.
    clipboard.Picture_ = false;
    // Each virtual file has an index, a name and a size: 4 for setup.exe and 5 for notiz.txt,
    // matching the content strings below.
    clipboard.Virtual = {{0, "setup.exe", 4}, {1, "notiz.txt", 5}};
    clipboard.Content = {{0, "MZ.."}, {1, "Hallo"}};
    EXPECT_TRUE(row.PasteFromClipboard());
    // Only the note becomes a chip; the exe is refused for its kind.
    EXPECT_EQ(ChipCaptions(row), std::vector<std::string>{"notiz.txt"});
    // Only the note's staged copy remains.
    EXPECT_EQ(stagedFiles(), std::vector<std::string>{"notiz.txt"});
    // Detaches the fake from the row before it goes out of scope at the end of the test.
    row.SetClipboard(nullptr);
}

// What the window shows at a point of the control: the platform's copy of the
// window, so a control that was not painted again shows its old look.
QColor ShownAt(QWidget* control, QPoint at) {
    // Maps the point into window coordinates and grabs that single pixel of the window from its
    // screen.
    QWidget* window = control->window();
    const QPoint p = control->mapTo(window, at);
    return window->screen()->grabWindow(window->winId(), p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
}

TEST(ComposerAttachments, AfterATurnTheComposerButtonsStandOnItsWhiteGroundAgain) {
    TWindowRig rig;
    rig.Open();
    rig.Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.Window.get()));
    rig.Login();  // the greeting is a turn: the composer is grey while it runs
    TComposer& composer = rig.Window->Composer();
    // The composer's own colour is white again once the greeting has finished.
    ASSERT_EQ(composer.Color(), QColor(Qt::white));
    // A short wait lets the repaint reach the screen before its pixels are grabbed.
    QTest::qWait(50);
    TKyButton* attach = composer.ButtonAttach;
    // Two pixels in from the button's left edge, at mid height.
    EXPECT_EQ(ShownAt(attach, QPoint(2, attach->height() / 2)), QColor(Qt::white));
    EXPECT_EQ(ShownAt(composer.ButtonSend, QPoint(0, 0)), QColor(Qt::white));  // outside its rounded corner
}

// Storing an attachment asks with a headline that names the file, its size and
// the object: it must be readable whole, not cut at the panel's edge.
TEST(ComposerAttachments, TheStoreQuestionShowsItsLongHeadlineWhole) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    TConfirmPanel& panel = rig.Window->ConfirmPanel();
    TAssistantConfirmInfo info;
    info.Kind = "file";
    info.Title = "Datei in Ablage speichern";
    // A headline long enough to need several lines when the window is small.
    info.Headline = "Datei \"Vertrag mit einem recht langen Dateinamen 2026.pdf\" (392 B) in der Dokumentablage von "
                    "Kurs \"Deutsch B1 Intensiv\" speichern";
    info.Details = info.Headline + "?";
    // Checked once at a large size and once at the window's smallest allowed size.
    for (const QSize size : {QSize(1240, 840), rig.Window->minimumSize()}) {
        rig.Window->resize(size);
        panel.ShowQuestion(info, false);
        QCoreApplication::processEvents();
        QLabel* title = panel.LabelConfirmTitle;
        ASSERT_TRUE(title->isVisible());
        // The label's rectangle, mapped into panel coordinates, must lie inside the panel's
        // contents.
        const QRect room = panel.contentsRect();
        const QRect at(title->mapTo(&panel, QPoint(0, 0)), title->size());
        EXPECT_TRUE(room.contains(at)) << size.width();
        // The space the text needs when wrapped to the label's width; a height of 10000 means the
        // height never limits it.
        const QRect needed = title->fontMetrics().boundingRect(QRect(0, 0, title->width(), 10000),
                                                                Qt::TextWordWrap, title->text());
        EXPECT_LE(needed.width(), title->width()) << size.width();
        EXPECT_LE(needed.height(), title->height()) << size.width();
        // A single line that is wider than the label is cut, however tall the label is.
        if (!title->wordWrap()) {
            EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
        }
        // Hidden again, so each size shows the question afresh.
        panel.hide();
    }
}

// Qt's own file dialog (no desktop dialog here) must show size, type and date
// whole, not cut to "…", in German whatever the system's locale, and fit on the screen.
TEST(ComposerAttachments, TheFileDialogShowsItsDetailColumnsWholeAndInGerman) {
    TFiles files;
    // Sizes, types and dates as long as real ones ("392 Bytes", "59,11 KiB", "JSON document").
    files.Add("Vertrag mit einem recht langen Dateinamen 2026.pdf", "%PDF-1.4\n" + std::string(383, ' '));
    // 8 signature bytes plus 60520 zeros make 60528 bytes, which is 59,11 KiB.
    files.Add("Foto.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60520, '\0'));
    // Anfrage.json holds two bytes and gets a fixed modification time, so its size and date cells
    // can be compared exactly.
    QFile request(QString::fromStdString(files.Add("Anfrage.json", "{}").string()));
    ASSERT_TRUE(request.open(QIODevice::ReadWrite));
    ASSERT_TRUE(request.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7)), QFileDevice::FileModificationTime));
    request.close();
    const fs::path before = fs::current_path();
    // The dialog is given an empty start folder, so it opens in the working folder, which is the
    // temp folder here.
    fs::current_path(files.Temp.Path());  // the dialog opens in the working folder
    // Qt keeps the dialog's last folder and column widths among the user's
    // settings: this dialog starts from none and leaves none behind.
    const QString userConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Points Qt's user settings at the temp folder for the dialog's run; the previous path is
    // restored afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, 
                      QString::fromStdString((files.Temp.Path() / ".config").string()));
    // Filled in by the poll timer while the modal dialog runs, and checked after the dialog
    // returns.
    struct TFit {
        bool Seen = false, Listed = false;
        // Counts the polls after the list first shows two rows; ten ticks of 20 ms give the
        // columns about 200 ms to settle.
        int ListedTicks = 0;
        std::vector<std::string> Cut;  // "column: text" of each text wider than its column
        std::vector<std::string> Request;  // the size and date shown for Anfrage.json
        QRect Frame, Screen;
    } fit;
    // OpenFilesDialog runs a modal loop, so the measurements come from a timer that fires inside
    // that loop.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Each tick does nothing until a file dialog is the active modal widget.
        if (!dialog) return;
        fit.Seen = true;
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // Measures only once the view named treeView is visible and shows at least two rows for
        // its current folder.
        if (!view || !view->isVisible() || !view->model() || view->model()->rowCount(view->rootIndex()) < 2) return;
        // The file list fills in the background; its columns settle a moment later.
        if (++fit.ListedTicks < 10) return;
        fit.Listed = true;
        // Size, type and date carry no icon: the text and the style's margins must fit.
        const QFontMetrics metrics(view->font());
        // A margin on each side: the style's focus-frame margin plus one pixel, doubled.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            auto cell = [&](int column) { return view->model()->index(row, column, view->rootIndex()).data().toString(); };
            // Column 1 holds the size and column 3 the date.
            if (cell(0) == QStringLiteral("Anfrage.json")) fit.Request = {cell(1).toStdString(), cell(3).toStdString()};
            // Starts at column 1, because the name column carries an icon and is not measured.
            for (int c = 1; c < view->header()->count(); ++c) {
                const QString text = view->model()->index(row, c, view->rootIndex()).data().toString();
                // A cell counts as cut when its text width plus the margins exceeds its column's
                // width.
                if (metrics.horizontalAdvance(text) + margins > view->header()->sectionSize(c))
                    fit.Cut.push_back(std::to_string(c) + ": " + text.toStdString());
            }
        }
        fit.Frame = dialog->frameGeometry();
        fit.Screen = dialog->screen()->availableGeometry();
        // Rejecting the dialog ends its modal loop, so OpenFilesDialog returns an empty list.
        dialog->reject();
    });
    poll.start();
    // After 10 seconds any modal widget still open is closed, so the test ends even if the poll
    // never measures.
    QTimer::singleShot(10000, [&] {
        if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    TQtUiServices ui;
    // Blocks here until the poll or the fallback closes the dialog.
    const std::vector<std::string> chosen =
        ui.OpenFilesDialog("Dateien an die Anfrage anhängen", AttachmentFileFilter(), std::string());
    poll.stop();
    // The working folder and the settings path are restored before any ASSERT can return early
    // from the test.
    fs::current_path(before);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userConfig);
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(fit.Seen);
    ASSERT_TRUE(fit.Listed);
    EXPECT_EQ(fit.Cut, std::vector<std::string>{});
    // The two bytes and the fixed time in German notation show that the dialog follows German
    // texts.
    EXPECT_EQ(fit.Request, (std::vector<std::string>{"2 Bytes", "05.03.2026 09:07"}));
    EXPECT_LE(fit.Frame.width(), fit.Screen.width());
    EXPECT_LE(fit.Frame.height(), fit.Screen.height());
}

TEST(ComposerAttachments, TheTurnTakesTheRowAndSendsImageAndPdfBlocksInOrder) {
    TWindowRig rig;
    rig.Open();
    rig.Login();
    TFiles files;
    TFormAssistantMain2& w = *rig.Window;
    // The picture comes before the PDF, and the blocks that are sent must keep this order.
    w.AttachRow().AddAttachmentFiles({files.Png("Foto.png").string(), files.Pdf("Vertrag.pdf").string()});
    ASSERT_EQ(w.AttachRow().Chips().size(), 2u);
    rig.Model.QueueJson(testing::TextAnswer("Gesehen."));
    w.Composer().MemoCommand->setPlainText(QStringLiteral("Was steht darin?"));
    w.ButtonSendClick();
    // Sending takes the attachments out of the row at once, before the answer arrives.
    EXPECT_TRUE(w.AttachRow().Chips().empty());
    EXPECT_TRUE(w.AttachRow().isHidden());
    rig.WaitIdle();

    // Takes the last message of the request and reduces each of its blocks to its type plus its
    // media type or its text.
    const Json body = rig.Model.Requests().back().BodyJson();
    const Json& content = body["messages"].back()["content"];
    std::vector<std::string> shape;
    for (const Json& block : content) {
        std::string type = block["type"];
        if (block.contains("source")) type += "/" + block["source"]["media_type"].get<std::string>();
        if (type == "text") type += ":" + block["text"].get<std::string>();
        shape.push_back(type);
    }
    // A text block naming the picture comes before the picture, the PDF follows without such a
    // text, and the typed question comes last.
    EXPECT_EQ(shape, (std::vector<std::string>{"text:Angehängtes Bild: \"Foto.png\"", "image/image/png",
                                               "document/application/pdf", "text:Was steht darin?"}))
        << content.dump();
    // The transcript echoes the attachment names after the question.
    EXPECT_NE(w.TranscriptText().toStdString().find("[Anhänge: Foto.png, Vertrag.pdf]"), std::string::npos);
    // One log line for each attachment sent.
    EXPECT_EQ(rig.LogLines("Anhang: ").size(), 2u);
}

}  // namespace
}  // namespace quarvel
