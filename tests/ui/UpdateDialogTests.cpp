/*
 * Exercises the update dialog in the offscreen application: the offer layout, how versions are
 * formatted into labels, the failure of the default setup, and real downloads from a loopback fake
 * server. TDownloadRig ties a temp folder, the fake server and a test signing key into a
 * TUpdateSetup whose installer launcher only records the file. Tests drive the dialog through
 * InstallClick or simulated Return and Escape keys. They then spin the event loop with WaitFor
 * until Downloading() turns false or a byte count is reached. Assertions find child widgets by
 * object name and read status text, colours, captions, busy state and geometry.
 */
#include "ui/UpdateDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/fakes/FakeUpdateServer.h"
#include "tests/fakes/SigningKey.h"
#include "tests/fakes/TempFolder.h"
#include "ui/KyButton.h"
#include "ui/KyCard.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

// Status text colour expected for failures; progress and cancellation messages must not use it.
const QColor kErrorColour{0xC8, 0x32, 0x2B};
// Exact message expected when the default setup has no package for Linux; it is also checked as
// the tail of the failure log line.
const QString kLinuxText = QStringLiteral(
    "Für Linux ist kein Update-Paket eingerichtet. Die neue Version von Quarvel3 kommt über die Softwareverteilung "
    "oder von deinem Administrator.");

// Handles events until the condition holds; a generous cap keeps a broken
// download from hanging the run (no timing is asserted).
bool WaitFor(const std::function<bool()>& condition) {
    // Returns true as soon as the condition holds, false after more than 30000 ms; each pass
    // processes events for at most 10 ms so the dialog's network replies and timers get delivered.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A missing label yields "<fehlt>", so the expectation fails with a readable mismatch instead of
// dereferencing null.
QString LabelText(const QWidget* dialog, const char* name) {
    const auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<fehlt>");
}

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

void Key(QWidget* dialog, Qt::Key key) {
    // Sends the key to the focused widget, where a real keypress would go, falling back to the
    // dialog when nothing has focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
    QTest::keyClick(target, key);
}

// The Windows policy against a loopback fake, with a key made for the test.
struct TDownloadRig {
    fakes::TTempFolder Temp;
    fakes::TFakeUpdateServer Server;
    fakes::TSigningKey Key;
    // Files handed to the launcher, one entry per launch.
    std::vector<fs::path> Started;
    // Lines the dialog logs through LogProc.
    std::vector<std::string> Log;

    TUpdateSetup Setup() {
        // The launcher lambda records the path and reports success without running anything, so a
        // test can count the starts.
        auto package = std::make_shared<TWindowsInstallerPackage>(
            Server.PackageUrl(), [this](const fs::path& file, const std::string&, const fs::path&, std::string&) {
                Started.push_back(file);
                return true;
            });
        // The download folder sits inside the temp folder; the public key matches Key, so packages
        // signed with Key verify.
        return {package, Temp.Path() / "Update", Key.PublicPem()};
    }
    TKyUpdateLogProc LogProc() {
        return [this](const std::string& line) { Log.push_back(line); };
    }
    // Substring search across all logged lines, since lines carry paths or error details after a
    // fixed prefix.
    bool LogHas(const std::string& part) const {
        for (const auto& l : Log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST(UpdateDialog, OfferShowsBothVersionsAndTheTwoButtons) {
    std::vector<std::string> log;
    // An empty log proc and no setup argument: only the offer layout is checked, nothing is
    // downloaded.
    TKyUpdateDialog dialog(nullptr, "Akademie Nord", "3.2.1.10890", "3.3.0.7", {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quarvel3"));
    EXPECT_EQ(dialog.width(), 520);
    EXPECT_EQ(LabelText(&dialog, "LabelTitle"), QStringLiteral("Neue Version von Quarvel3 verfügbar"));
    EXPECT_EQ(LabelText(&dialog, "LabelSubline"),
              QStringLiteral("Der diZoruVezize der Datenbank „Akademie Nord“ ist neuer als dieses Quarvel3."));
    const auto* own = dialog.findChild<QLabel*>(QStringLiteral("LabelOwnBuild"));
    const auto* worker = dialog.findChild<QLabel*>(QStringLiteral("LabelWorkerBuild"));
    ASSERT_TRUE(own && worker);
    // The build label drops the first version component, so "3.2.1.10890" becomes "Build
    // 2.1.10890", while the tooltip keeps the full string.
    EXPECT_EQ(own->text(), QStringLiteral("Build 2.1.10890"));
    EXPECT_EQ(own->toolTip(), QStringLiteral("3.2.1.10890"));
    EXPECT_EQ(worker->text(), QStringLiteral("Build 3.0.7"));
    EXPECT_EQ(worker->toolTip(), QStringLiteral("3.3.0.7"));
    EXPECT_EQ(dialog.ButtonInstall()->Caption(), QStringLiteral("Herunterladen und installieren"));
    EXPECT_EQ(dialog.ButtonIgnore()->Caption(), QStringLiteral("Ignorieren"));
    EXPECT_TRUE(dialog.LabelStatus()->isHidden());
    EXPECT_TRUE(dialog.Progress()->isHidden());
    EXPECT_TRUE(dialog.ButtonInstall()->hasFocus());
    // Install right, ignore left of it, 8 px apart, both inside the dialog.
    EXPECT_EQ(dialog.ButtonInstall()->geometry().right() + 1, 520 - 24);
    EXPECT_EQ(dialog.ButtonIgnore()->geometry().right() + 1 + 8, dialog.ButtonInstall()->x());
    EXPECT_LE(dialog.ButtonInstall()->geometry().bottom() + 24, dialog.height());
    EXPECT_LT(dialog.VersionCard()->geometry().bottom(), dialog.ButtonInstall()->y());
    // The screenshot is saved to the artefact folder for inspection; no assertion reads it back.
    fs::create_directories(QUARVEL_ARTEFACT_DIR);
    dialog.grab().save(QStringLiteral(QUARVEL_ARTEFACT_DIR "/update-angebot.png"));
}

TEST(UpdateDialog, AHostileLongWorkerVersionIsCutToFitItsCard) {
    // Builds "10.1.1…" until it is at least 120 KiB (122880 characters) long, far more than fits
    // the card.
    std::string version = "10";
    while (version.size() < 120 * 1024) version += ".1";
    TKyUpdateDialog dialog(nullptr, "Akademie Nord", "3.2.1.10890", version, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto* worker = dialog.findChild<QLabel*>(QStringLiteral("LabelWorkerBuild"));
    ASSERT_NE(worker, nullptr);
    // After "10" is dropped the label starts with "Build 1.1.1". It is cut to at most 41 version
    // characters plus the 6 of "Build " and ends in an ellipsis; the tooltip is capped at 41 as
    // well.
    EXPECT_TRUE(worker->text().startsWith(QStringLiteral("Build 1.1.1"))) << worker->text().left(80).toStdString();
    EXPECT_TRUE(worker->text().endsWith(QStringLiteral("…")));
    EXPECT_LE(worker->text().size(), 6 + 41);
    EXPECT_LE(worker->toolTip().size(), 41);
    // The label and its caption "diZoruVezize" share the card's line without meeting.
    const int caption = worker->fontMetrics().horizontalAdvance(QStringLiteral("diZoruVezize")) + 8;
    EXPECT_LE(worker->fontMetrics().horizontalAdvance(worker->text()) + caption, worker->width());
    EXPECT_LE(worker->geometry().right(), dialog.VersionCard()->width());
}

TEST(UpdateDialog, WithoutDatabaseNameAndWithoutDots) {
    // An empty database name drops the quoted name from the subline; a version without dots,
    // "12345", is shown whole.
    TKyUpdateDialog dialog(nullptr, "", "12345", "3.3", {});
    EXPECT_EQ(LabelText(&dialog, "LabelSubline"), QStringLiteral("Der diZoruVezize ist neuer als dieses Quarvel3."));
    EXPECT_EQ(LabelText(&dialog, "LabelOwnBuild"), QStringLiteral("Build 12345"));
}

TEST(UpdateDialog, LinuxDefaultFailsAtOnceInTheErrorColour) {
    fakes::TTempFolder temp;
    std::vector<std::string> log;
    // The default setup is used with only its folder redirected, so the test can check that the
    // folder is never created.
    TUpdateSetup setup = TUpdateSetup::Default();
    setup.Folder = temp.Path() / "Update";
    TKyUpdateDialog dialog(nullptr, "Akademie Nord", "3.2.1.0", "3.3.0.0",
                           [&log](const std::string& l) { log.push_back(l); }, setup);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The height is sampled before the failure so it can be compared with the growth from the
    // status line.
    const int heightBefore = dialog.height();
    Key(&dialog, Qt::Key_Return);  // Enter installs
    // The failure is reported at once: status, captions and log are already set when the key click
    // returns, and no download runs.
    EXPECT_FALSE(dialog.Downloading());
    EXPECT_FALSE(dialog.LabelStatus()->isHidden());
    EXPECT_EQ(dialog.LabelStatus()->text(), kLinuxText);
    EXPECT_EQ(TextColour(dialog.LabelStatus()), kErrorColour);
    EXPECT_TRUE(dialog.Progress()->isHidden());
    EXPECT_EQ(dialog.ButtonInstall()->Caption(), QStringLiteral("Erneut versuchen"));
    EXPECT_EQ(dialog.ButtonIgnore()->Caption(), QStringLiteral("Ignorieren"));
    EXPECT_FALSE(dialog.ButtonInstall()->Busy());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Patch-Download fehlgeschlagen: " + kLinuxText.toStdString());
    EXPECT_FALSE(fs::exists(temp.Path() / "Update"));
    // The status line pushes the buttons down; they stay inside the dialog.
    EXPECT_GT(dialog.height(), heightBefore);
    EXPECT_GT(dialog.ButtonInstall()->y(), dialog.LabelStatus()->geometry().bottom());
    EXPECT_LE(dialog.ButtonInstall()->geometry().bottom() + 24, dialog.height());
    // Escape now ignores the offer.
    Key(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
}

TEST(UpdateDialog, EnterOnTheFocusedIgnoreButtonStillInstalls) {
    fakes::TTempFolder temp;
    TUpdateSetup setup = TUpdateSetup::Default();
    setup.Folder = temp.Path() / "Update";
    TKyUpdateDialog dialog(nullptr, "", "3.2.1.0", "3.3", {}, setup);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Focus moves to the ignore button, yet Return must still install, so the dialog stays visible
    // with the Linux message instead of closing as ignored.
    dialog.ButtonIgnore()->setFocus();
    Key(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.LabelStatus()->text(), kLinuxText);
}

TEST(UpdateDialog, SignedPackageIsDownloadedStartedAndTheDialogAccepts) {
    TDownloadRig rig;
    // A 200000 byte fake installer signed with the rig's own key, so verification succeeds.
    const std::string bytes = fakes::FakeInstaller(200000);
    rig.Server.SetPackage({200, bytes});
    rig.Server.SetSignature({200, rig.Key.Sign(bytes)});
    TKyUpdateDialog dialog(nullptr, "Akademie Nord", "3.2.1.0", "3.3", rig.LogProc(), rig.Setup());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.InstallClick();
    // Downloading is true right after InstallClick; completion arrives only through the event
    // loop.
    EXPECT_TRUE(dialog.Downloading());
    ASSERT_TRUE(WaitFor([&] { return !dialog.Downloading(); }));
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(rig.Started.size(), 1u);
    // The package is saved in the setup folder as Quarvel3_64.exe and handed once to the launcher.
    EXPECT_EQ(rig.Started[0], rig.Temp.Path() / "Update" / "Quarvel3_64.exe");
    EXPECT_TRUE(rig.LogHas("Patch heruntergeladen: "));
    EXPECT_TRUE(rig.LogHas("Starte Patch-Installer: "));
}

TEST(UpdateDialog, BadSignatureIsShownAndNothingStarts) {
    TDownloadRig rig;
    const std::string bytes = fakes::FakeInstaller(5000);
    // A second, unrelated key signs the bytes, so the signature does not match the rig's public
    // key.
    fakes::TSigningKey other;
    rig.Server.SetPackage({200, bytes});
    rig.Server.SetSignature({200, other.Sign(bytes)});
    TKyUpdateDialog dialog(nullptr, "", "3.2.1.0", "3.3", rig.LogProc(), rig.Setup());
    dialog.show();
    dialog.InstallClick();
    ASSERT_TRUE(WaitFor([&] { return !dialog.Downloading(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(rig.Started.empty());
    EXPECT_TRUE(dialog.LabelStatus()->text().startsWith(
        QStringLiteral("Der Installer ist nicht gültig signiert und wird nicht gestartet: ")));
    EXPECT_EQ(TextColour(dialog.LabelStatus()), kErrorColour);
    EXPECT_TRUE(rig.LogHas("Patch-Download fehlgeschlagen: Der Installer ist nicht gültig signiert"));
    EXPECT_EQ(dialog.ButtonInstall()->Caption(), QStringLiteral("Erneut versuchen"));
}

TEST(UpdateDialog, StalledDownloadShowsMegabytesOnlyRefusesClosingAndCancels) {
    TDownloadRig rig;
    // A chunked reply without Content-Length stalls after 4096 bytes, so the transfer stays open
    // until it is cancelled.
    rig.Server.SetPackage({200, fakes::FakeInstaller(300000), true, true});  // chunked, stalls after 4096 bytes
    TKyUpdateDialog dialog(nullptr, "", "3.2.1.0", "3.3", rig.LogProc(), rig.Setup());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Key(&dialog, Qt::Key_Return);
    ASSERT_TRUE(dialog.Downloading());
    EXPECT_EQ(dialog.ButtonInstall()->Caption(), QStringLiteral("Wird heruntergeladen"));
    EXPECT_TRUE(dialog.ButtonInstall()->Busy());
    EXPECT_EQ(dialog.ButtonIgnore()->Caption(), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(dialog.Progress()->isHidden());
    ASSERT_TRUE(WaitFor([&] { return dialog.ReadCount() >= 4096; }));
    // A chunked reply has no length, so ContentLength stays at or below 0 and the status shows
    // only megabytes read: 4096 bytes is 0.004 MB, printed as "0,0 MB" with a decimal comma.
    EXPECT_LE(dialog.ContentLength(), 0);
    EXPECT_EQ(dialog.LabelStatus()->text(), QStringLiteral("Patch wird heruntergeladen … 0,0 MB"));
    EXPECT_NE(TextColour(dialog.LabelStatus()), kErrorColour);
    // The busy button is wider by its spinner and stays inside the dialog.
    EXPECT_EQ(dialog.ButtonInstall()->geometry().right() + 1, 520 - 24);
    // A second Enter starts nothing; closing the window is refused and stops the transfer.
    Key(&dialog, Qt::Key_Return);
    // The repeated Return must not issue a second package request.
    EXPECT_EQ(rig.Server.PackageRequests(), 1);
    // close() during the download is refused but cancels the transfer; the dialog stays visible
    // with the cancel message.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(WaitFor([&] { return !dialog.Downloading(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.LabelStatus()->text(), QStringLiteral("Download abgebrochen."));
    EXPECT_NE(TextColour(dialog.LabelStatus()), kErrorColour);
    EXPECT_EQ(dialog.ButtonInstall()->Caption(), QStringLiteral("Erneut versuchen"));
    EXPECT_EQ(dialog.ButtonIgnore()->Caption(), QStringLiteral("Ignorieren"));
    EXPECT_TRUE(dialog.Progress()->isHidden());
    // On cancel, the partial .part file is removed.
    EXPECT_FALSE(fs::exists(rig.Temp.Path() / "Update" / "Quarvel3_64.exe.part"));
    EXPECT_TRUE(rig.LogHas("Download des Patches abgebrochen."));
    EXPECT_FALSE(rig.LogHas("Patch-Download fehlgeschlagen"));
    // Escape once more closes the dialog: the offer is ignored.
    Key(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
}

TEST(UpdateDialog, EscapeDuringTheDownloadCancelsAndAnnouncedLengthFillsTheBar) {
    TDownloadRig rig;
    // 8192 bytes are announced, 4096 sent, then it stalls; the wait requires both values so the
    // bar is final before the grab.
    rig.Server.SetPackage({200, fakes::FakeInstaller(8192), false, true});  // 8192 announced, 4096 sent
    TKyUpdateDialog dialog(nullptr, "", "3.2.1.0", "3.3", rig.LogProc(), rig.Setup());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.InstallClick();
    ASSERT_TRUE(WaitFor([&] { return dialog.ReadCount() >= 4096 && dialog.ContentLength() == 8192; }));
    // Both 4096 and 8192 bytes round to "0,0" MB.
    EXPECT_EQ(dialog.LabelStatus()->text(), QStringLiteral("Patch wird heruntergeladen … 0,0 von 0,0 MB"));
    // Half the bar is blue, the rest the track colour.
    const QImage bar = dialog.Progress()->grab().toImage();
    // 4096 of 8192 bytes is half, so the pixel at a quarter of the width is the fill colour and
    // the one at three quarters is the track colour.
    EXPECT_EQ(QColor(bar.pixel(bar.width() / 4, bar.height() / 2)), QColor(0x1D, 0x4B, 0xFF));
    EXPECT_EQ(QColor(bar.pixel(bar.width() * 3 / 4, bar.height() / 2)), QColor(0xE2, 0xE6, 0xF0));
    // Escape during the download cancels instead of rejecting, so the dialog stays open.
    Key(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(WaitFor([&] { return !dialog.Downloading(); }));
    EXPECT_EQ(dialog.LabelStatus()->text(), QStringLiteral("Download abgebrochen."));
    EXPECT_TRUE(dialog.isVisible());
}

TEST(UpdateDialog, DestroyedWhileDownloadingStopsTheTransfer) {
    TDownloadRig rig;
    rig.Server.SetPackage({200, fakes::FakeInstaller(300000), true, true});
    {
        TKyUpdateDialog dialog(nullptr, "", "3.2.1.0", "3.3", rig.LogProc(), rig.Setup());
        // No show(): the download runs without the window ever being exposed.
        dialog.InstallClick();
        ASSERT_TRUE(WaitFor([&] { return dialog.ReadCount() > 0; }));
    }
    // Lets events queued by the destroyed dialog run before checking that the .part file is gone.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(rig.Temp.Path() / "Update" / "Quarvel3_64.exe.part"));
}
