// What the user stored stays stored: a key file that cannot be used leaves the
// protected keys as they stand in settings.ini and services.ini, a changed
// setting reaches the file without waiting for a normal close, and a login
// remembers the connection that was really used.
#include <sys/stat.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "common/Text.h"
#include "common/TextFile.h"
#include "host/RestServices.h"
#include "platform/IniFile.h"
#include "platform/SecretProtector.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyCheckBox.h"
#include "ui/window/login/LoginCard.h"
#include "ui/window/settings/SettingsWatcher.h"
#include "ui/window/wissen/WissenPage.h"

using namespace quarvel;
using namespace quarvel::testing;

namespace {

std::filesystem::path KeyFile(const TWindowRig& rig) { return rig.SettingsDir() / "schluessel.bin"; }

std::string Stored(const TWindowRig& rig, const std::string& file, const std::string& section, const std::string& key) {
    std::error_code ec;
    if (!std::filesystem::exists(rig.SettingsDir() / file, ec)) return {};
    return TIniFile::Parse(ReadFileBytes(rig.SettingsDir() / file)).ReadString(section, key, "");
}

TKyButton* ButtonCaptioned(TFormAssistantMain2& w, const QString& caption) {
    for (TKyButton* b : w.findChildren<TKyButton*>())
        if (b->Caption() == caption) return b;
    return nullptr;
}

// The boxes that explain the key file (they name its mend).
std::size_t KeyFileNotices(const TWindowRig& rig) {
    std::size_t n = 0;
    for (const auto& box : rig.Ui.Boxes)
        if (box.Text.find("chmod 600") != std::string::npos) ++n;
    return n;
}

// A worker key, a provider key and a saved connection with its own key, all
// protected with this user's key file ("Key speichern" on), then closed.
void StoreKeys(TWindowRig& rig) {
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    w.SettingsPage().EditURL->setText(QString::fromStdString(rig.Worker.BaseUrl()));
    w.SettingsPage().EditDbName->setText(QStringLiteral("Schulung"));
    w.SettingsPage().EditServiceApiKey->setText(QStringLiteral("wk-geheim"));
    w.SettingsPage().EditApiKey->setText(QStringLiteral("sk-geheim"));
    w.SettingsPage().CheckBoxSaveKey->SetChecked(true);
    w.LoginCard().EditBenutzer->setText(QStringLiteral("MEIER"));
    TKyButton* save = ButtonCaptioned(w, QStringLiteral("Verbindung speichern"));
    ASSERT_TRUE(save);
    save->Click();
    w.close();
    rig.Window.reset();
    rig.Ui.Boxes.clear();
}

// Lets the window show what it queued for after its first paint.
void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(StoredSettings, AKeyFileOthersCanReadLeavesTheStoredKeysAsTheyAre) {
    TWindowRig rig;
    StoreKeys(rig);
    const std::string worker = Stored(rig, "settings.ini", "Worker", "ApiKey");
    const std::string claude = Stored(rig, "settings.ini", "Claude", "ApiKey");
    const std::string service = Stored(rig, "services.ini", "Service1", "ApiKey");
    for (const std::string& value : {worker, claude, service}) ASSERT_TRUE(TSecretProtector::IsProtected(value)) << value;

    // What a backup restore or a plain cp does to the key file.
    ASSERT_EQ(::chmod(KeyFile(rig).c_str(), 0644), 0);
    // A key in the environment stands in for the unreadable one meanwhile.
    fakes::TScopedEnv env("ANTHROPIC_API_KEY", "sk-aus-der-umgebung");
    rig.Open();
    Settle();
    TFormAssistantMain2& w = *rig.Window;
    // Told once, in the window, what is wrong and how to mend it.
    EXPECT_EQ(KeyFileNotices(rig), 1u);
    for (const auto& box : rig.Ui.Boxes) {
        EXPECT_NE(box.Text.find(KeyFile(rig).string()), std::string::npos) << box.Text;
        EXPECT_EQ(box.Kind, TMessageKind::mkWarning);
    }

    // A login through the saved connection remembers its user; the settings are written on the way.
    w.LoginCard().ComboBoxService->setCurrentIndex(1);
    emit w.LoginCard().ComboBoxService->activated(1);
    w.LoginCard().EditBenutzer->setText(QStringLiteral("anna"));
    w.LoginCard().EditPasswort->setText(QString::fromStdString(fakes::TFakeWorker::kPassword));
    rig.Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
    w.ButtonConnectClick();
    rig.WaitIdle();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();
    EXPECT_EQ(Stored(rig, "services.ini", "Service1", "LastUser"), "ANNA");  // as the card holds it, in capitals
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(KeyFileNotices(rig), 1u);

    EXPECT_EQ(Stored(rig, "settings.ini", "Worker", "ApiKey"), worker);
    EXPECT_EQ(Stored(rig, "settings.ini", "Claude", "ApiKey"), claude);
    EXPECT_EQ(Stored(rig, "services.ini", "Service1", "ApiKey"), service);

    // Once the key file is mended, every key is back.
    rig.Window.reset();
    ASSERT_EQ(::chmod(KeyFile(rig).c_str(), 0600), 0);
    rig.Ui.Boxes.clear();
    rig.Open();
    Settle();
    EXPECT_TRUE(rig.Ui.Boxes.empty());
    EXPECT_EQ(rig.Window->SettingsPage().EditApiKey->text(), QStringLiteral("sk-geheim"));
    EXPECT_EQ(rig.Window->SettingsPage().EditServiceApiKey->text(), QStringLiteral("wk-geheim"));
    rig.Window->SettingsPage().EditServiceApiKey->clear();
    emit rig.Window->LoginCard().ComboBoxService->activated(1);
    EXPECT_EQ(rig.Window->SettingsPage().EditServiceApiKey->text(), QStringLiteral("wk-geheim"));
}

TEST(StoredSettings, WithAnUnusableKeyFileTheLoginCompletesAndTheOtherSettingsAreWritten) {
    TWindowRig rig;
    StoreKeys(rig);
    const std::string claude = Stored(rig, "settings.ini", "Claude", "ApiKey");
    const std::string worker = Stored(rig, "settings.ini", "Worker", "ApiKey");
    ASSERT_EQ(::chmod(KeyFile(rig).c_str(), 0644), 0);
    rig.Open();
    Settle();
    TFormAssistantMain2& w = *rig.Window;
    w.SettingsPage().ComboBoxEffort->setCurrentIndex(2);  // "high"
    w.SettingsPage().CheckBoxMemory->SetChecked(false);
    // A new key typed now must be protected to be stored, and cannot be.
    rig.Login();
    EXPECT_TRUE(w.Host().Connected());
    EXPECT_TRUE(w.ConnectError().empty()) << w.ConnectError();
    EXPECT_TRUE(w.Memory().Available());
    EXPECT_EQ(rig.LogLines("Begrüßung angefordert").size(), 1u);
    EXPECT_TRUE(w.TranscriptText().contains(QStringLiteral("Guten Tag, Anna!")));
    for (const auto& box : rig.Ui.Boxes) EXPECT_EQ(box.Kind, TMessageKind::mkWarning) << box.Text;
    // The reading at start and the writing at the login share their cause: one message.
    EXPECT_EQ(KeyFileNotices(rig), 1u);
    EXPECT_EQ(rig.Ui.Boxes.size(), 1u);

    const TIniFile ini = TIniFile::Parse(ReadFileBytes(rig.SettingsDir() / "settings.ini"));
    EXPECT_EQ(ini.ReadString("Claude", "Effort", ""), "high");
    EXPECT_EQ(ini.ReadString("Claude", "Gedaechtnis", ""), "0");
    EXPECT_EQ(ini.ReadString("Worker", "Benutzer", ""), "ANNA");  // as the card holds it, in capitals
    EXPECT_EQ(ini.ReadString("Claude", "ApiKey", ""), claude);
    EXPECT_EQ(ini.ReadString("Worker", "ApiKey", ""), worker);
    EXPECT_EQ(ReadFileBytes(rig.SettingsDir() / "settings.ini").find("test-key"), std::string::npos);
    w.close();
    EXPECT_EQ(KeyFileNotices(rig), 1u);
    EXPECT_EQ(Stored(rig, "settings.ini", "Claude", "ApiKey"), claude);
}

TEST(StoredSettings, AChangedSettingIsWrittenWithoutWaitingForTheClose) {
    TWindowRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    // As the user changes them: a key press on the switch, typing in a field.
    QTest::keyClick(w.SettingsPage().CheckBoxMemory, Qt::Key_Space);
    ASSERT_FALSE(w.SettingsPage().CheckBoxMemory->Checked());
    QTest::keyClicks(w.SettingsPage().EditDbName, QStringLiteral("Kurse"));
    const auto file = rig.SettingsDir() / "settings.ini";
    const auto written = [&] {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return false;
        const TIniFile ini = TIniFile::Parse(ReadFileBytes(file));
        return ini.ReadString("Claude", "Gedaechtnis", "") == "0" && ini.ReadString("Worker", "Name", "") == "Kurse";
    };
    EXPECT_TRUE(QTest::qWaitFor(written, 10000));
    EXPECT_TRUE(w.isVisible());  // no close was needed
    // A program killed now starts with the change.
    rig.Window.reset();
    rig.Open();
    EXPECT_FALSE(rig.Window->SettingsPage().CheckBoxMemory->Checked());
    EXPECT_EQ(rig.Window->SettingsPage().EditDbName->text(), QStringLiteral("Kurse"));
}

TEST(StoredSettings, ALoginRemembersTheConnectionReallyUsed) {
    TWindowRig rig;
    TRestServiceEntry saved{"Schulung", rig.Worker.BaseUrl(), "", "MEIER"};
    std::string message;
    ASSERT_TRUE(SaveRestService(rig.SettingsDir() / "services.ini", saved, message)) << message;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    w.LoginCard().ComboBoxService->setCurrentIndex(1);
    emit w.LoginCard().ComboBoxService->activated(1);
    // Then the address is edited on the settings page: another worker address.
    const std::string other = "http://localhost:" + std::to_string(rig.Worker.Port()) + "/api/v1/";
    w.SettingsPage().EditURL->setText(QString::fromStdString(other));
    EXPECT_EQ(w.LoginCard().ComboBoxService->currentIndex(), 0);  // no longer the saved entry
    w.LoginCard().EditBenutzer->setText(QStringLiteral("anna"));
    w.LoginCard().EditPasswort->setText(QString::fromStdString(fakes::TFakeWorker::kPassword));
    w.SettingsPage().EditApiKey->setText(QStringLiteral("test-key"));
    rig.Model.QueueJson(TextAnswer("Guten Tag, Anna!"));
    w.ButtonConnectClick();
    rig.WaitIdle();
    ASSERT_TRUE(w.Host().Connected()) << w.ConnectError();

    const auto entries = LoadRestServices(rig.SettingsDir() / "services.ini");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].LastUser, "MEIER");  // the old entry is untouched
    EXPECT_EQ(NormalizeServiceURL(entries[1].URL), NormalizeServiceURL(other));
    EXPECT_EQ(entries[1].LastUser, "ANNA");  // as the card holds it, in capitals
    EXPECT_EQ(w.LoginCard().ComboBoxService->currentIndex(), 2);  // the list shows the connection in use
}

TEST(SettingsWatcher, ChangesInQuickSuccessionAreSavedOnce) {
    int saves = 0;
    QObject owner;
    auto* watcher = new TSettingsWatcher([&] { ++saves; }, &owner);
    QLineEdit edit;
    TKyCheckBox check;
    watcher->Watch(&edit);
    watcher->Watch(&check);
    for (const QChar c : QStringLiteral("Schulung")) edit.setText(edit.text() + c);
    QTest::keyClick(&check, Qt::Key_Space);
    EXPECT_TRUE(watcher->Pending());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saves > 0; }, 5000));
    EXPECT_FALSE(watcher->Pending());  // nothing more to come
    EXPECT_EQ(saves, 1);
    // Set by the program (loading, a provider switch): no change of the user's.
    check.SetChecked(false);
    EXPECT_FALSE(watcher->Pending());
    // Stopped for the close, which saves by itself.
    watcher->Stop();
    edit.setText(QStringLiteral("x"));
    EXPECT_FALSE(watcher->Pending());
}

// A copy killed while it wrote settings.ini (or its first key file) left its
// temporary files; the next start removes them, and only them.
TEST(StoredSettings, TheTemporaryFilesOfAnInterruptedWriteGoAtTheNextStart) {
    TWindowRig rig;
    std::filesystem::create_directories(rig.SettingsDir());
    const auto dir = rig.SettingsDir();
    const auto age = [](const std::filesystem::path& file, std::chrono::hours hours) {
        WriteFileAtomic(file, "[Claude]\r\nEffort=hi");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - hours);
    };
    age(dir / ".3f9a01c2b7de.part", std::chrono::hours(30));
    age(dir / "schluessel.bin.neu4711", std::chrono::hours(30));
    age(dir / ".77aa01c2b7de.part", std::chrono::hours(0));  // another copy writing right now
    age(dir / "notizen.part", std::chrono::hours(30));       // not a name of ours
    rig.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(dir / ".3f9a01c2b7de.part"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(dir / "schluessel.bin.neu4711"); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(dir / ".77aa01c2b7de.part"));
    EXPECT_TRUE(std::filesystem::exists(dir / "notizen.part"));
}
