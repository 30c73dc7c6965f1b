// settings.ini under the settings folder's short lock: two copies of the
// program saving at the same moment keep both changes, and a copy that holds
// the folder for long neither loses this copy's change nor holds up its window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "tests/fakes/FlockRefusal.h"
#include "tests/fakes/FolderLockHolder.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyCheckBox.h"
#include "ui/window/settings/SettingsFile.h"
#include "ui/window/settings/SettingsPage.h"
#include "ui/window/settings/WindowSettings.h"

using namespace quarvel;
using namespace quarvel::testing;
using namespace std::chrono_literals;

namespace {

std::string Stored(const std::filesystem::path& file, const std::string& section, const std::string& key) {
    return TIniFile::Parse(ReadTextFile(file)).ReadString(section, key, "-");
}

// A copy of the program in a process of its own: it has read the file as
// `before`, changes one value and saves once `go` is closed.
pid_t SavingCopy(const std::filesystem::path& file, const TWindowSettings& before,
                 const std::function<void(TWindowSettings&)>& change, const int go[2]) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(go[1]);
    TWindowSettings now = before;
    change(now);
    char c;
    (void)!::read(go[0], &c, 1);  // returns when the test closes the pipe: both copies at once
    int code = 2;
    try {
        code = SaveWindowSettingsFile(file, before, now, TSecretCodec{}, std::chrono::steady_clock::now() + 5s).Saved
                   ? 0
                   : 1;
    } catch (...) {
    }
    ::_exit(code);
}

}  // namespace

// Two processes read the same file, each changes another key, and both save at
// the same moment; 100 times. Without the lock one change was lost in most runs
// (both read the old file, the later rename won).
TEST(SettingsLock, TwoCopiesSavingAtTheSameMomentKeepBothChanges) {
    fakes::TTempFolder tmp;
    const auto file = tmp.Path() / "Quarvel3" / "settings.ini";
    std::filesystem::create_directories(file.parent_path());
    int lost = 0;
    for (int run = 0; run < 100; ++run) {
        const bool on = run % 2 == 0;  // each run changes both keys away from what the file holds
        WriteTextFileAtomic(file,
                            std::string("[Claude]\r\nFallbacks=") + (on ? "1" : "0") + "\r\nGedaechtnis=" +
                                (on ? "0" : "1") + "\r\n[Eigenes]\r\nX=1\r\n",
                            false);
        std::vector<std::string> warnings;
        const TWindowSettings before =
            ReadWindowSettings(TIniFile::Parse(ReadTextFile(file)), TWindowSettings{}, TSecretCodec{}, warnings);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t a = SavingCopy(file, before, [on](TWindowSettings& s) { s.Fallbacks = !on; }, go);
        const pid_t b = SavingCopy(file, before, [on](TWindowSettings& s) { s.Gedaechtnis = on; }, go);
        ::close(go[0]);
        ::close(go[1]);
        int statusA = 0;
        int statusB = 0;
        ::waitpid(a, &statusA, 0);
        ::waitpid(b, &statusB, 0);
        ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << "Lauf " << run;
        ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << "Lauf " << run;
        const bool both = Stored(file, "Claude", "Fallbacks") == (on ? "0" : "1") &&
                          Stored(file, "Claude", "Gedaechtnis") == (on ? "1" : "0") &&
                          Stored(file, "Eigenes", "X") == "1";
        if (!both) ++lost;
    }
    EXPECT_EQ(lost, 0) << "in " << lost << " von 100 Läufen ging eine Änderung verloren";
}

// Another copy holds the settings folder (stalled in its own step): the
// window's save does not wait for it, says so in the log once, and writes the
// change as soon as the folder is free again; the close waits no longer than
// its deadline and says that it did not save.
TEST(SettingsLock, ALockedFolderDelaysTheSaveWithoutHoldingUpTheWindow) {
    TWindowRig rig;
    rig.Open();
    TFormAssistantMain2& w = *rig.Window;
    const auto file = rig.SettingsDir() / "settings.ini";
    fakes::TFolderLockHolder other(rig.SettingsDir());
    ASSERT_TRUE(other.Held());
    const bool was = w.SettingsPage().CheckBoxFallbacks->Checked();
    QTest::keyClick(w.SettingsPage().CheckBoxFallbacks, Qt::Key_Space);
    ASSERT_NE(w.SettingsPage().CheckBoxFallbacks->Checked(), was);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.LogLines("settings.ini: Der Einstellungsordner ist").empty(); },
                                5000));
    QTest::qWait(2 * 700);  // two more tries of the watcher, still locked
    EXPECT_EQ(rig.LogLines("settings.ini: Der Einstellungsordner ist").size(), 1u);
    const std::string wanted = was ? "0" : "1";
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(file, ec) || Stored(file, "Claude", "Fallbacks") != wanted);

    other.Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::filesystem::exists(file) && Stored(file, "Claude", "Fallbacks") == wanted;
    }, 5000));

    // Locked again at the close: the settings take at most their share of the
    // close's deadline, and the close says what it did not save.
    fakes::TFolderLockHolder again(rig.SettingsDir());
    ASSERT_TRUE(again.Held());
    QTest::keyClick(w.SettingsPage().CheckBoxFallbacks, Qt::Key_Space);
    clock.restart();
    w.close();
    EXPECT_LT(clock.elapsed(), 3500);  // the close's whole deadline is 3 s
    const auto kept = rig.LogLines("settings.ini: Der Einstellungsordner blieb");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("aufbewahrt"), std::string::npos) << kept[0];
}

// "API-Fallbacks" unticked while another copy holds the settings folder until
// after the close: the page says the change is not saved yet, the close keeps
// it beside settings.ini (0600), and the next start shows it at once and
// writes it into settings.ini as soon as the folder is free.
TEST(SettingsLock, AChangeTheCloseCouldNotSaveIsInSettingsIniAfterTheNextStart) {
    TWindowRig rig;
    rig.Open();
    const auto file = rig.SettingsDir() / "settings.ini";
    TSettingsPage& page = rig.Window->SettingsPage();
    const QString saved = page.LabelSetupFooter->text();
    EXPECT_EQ(saved, QStringLiteral("Änderungen werden sofort übernommen."));
    fakes::TFolderLockHolder other(rig.SettingsDir());
    ASSERT_TRUE(other.Held());
    ASSERT_TRUE(page.CheckBoxFallbacks->Checked());
    QTest::keyClick(page.CheckBoxFallbacks, Qt::Key_Space);
    ASSERT_FALSE(page.CheckBoxFallbacks->Checked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.LabelSetupFooter->text() != saved; }, 5000));
    EXPECT_EQ(page.LabelSetupFooter->text(), QString::fromUtf8(TSettingsFile::kLockedStatus.data(),
                                                               static_cast<int>(TSettingsFile::kLockedStatus.size())));
    rig.Window->close();
    ASSERT_EQ(rig.LogLines("settings.ini: Der Einstellungsordner blieb").size(), 1u);
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(file, ec) || Stored(file, "Claude", "Fallbacks") != "0");
    std::vector<std::filesystem::path> keptFiles;
    for (const auto& entry : std::filesystem::directory_iterator(rig.SettingsDir()))
        if (entry.path().filename().string().rfind("settings-wartend-", 0) == 0) keptFiles.push_back(entry.path());
    ASSERT_EQ(keptFiles.size(), 1u);
    struct stat st{};
    ASSERT_EQ(::lstat(keptFiles[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFileBytes(keptFiles[0]).find("Fallbacks=0"), std::string::npos) << ReadFileBytes(keptFiles[0]);

    // The next start, the other copy still holding the folder: shown at once.
    rig.Window.reset();
    rig.Open();
    TSettingsPage& again = rig.Window->SettingsPage();
    EXPECT_FALSE(again.CheckBoxFallbacks->Checked());
    other.Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        std::error_code missing;
        return std::filesystem::exists(file, missing) && Stored(file, "Claude", "Fallbacks") == "0";
    }, 5000));
    EXPECT_FALSE(std::filesystem::exists(keptFiles[0]));
    EXPECT_EQ(again.LabelSetupFooter->text(), saved);
    // And once more from the file alone.
    rig.Window->close();
    rig.Window.reset();
    rig.Open();
    EXPECT_FALSE(rig.Window->SettingsPage().CheckBoxFallbacks->Checked());
}

// A file system that cannot lock the folder (ENOLCK without a lock manager,
// EBADF for a folder on NFS): the change is still saved, through the lock
// file inside it or, where nothing locks, without a lock; the log names the
// real reason once and never blames another copy.
class SettingsLockOnAFileSystemWithoutFolderLocks : public ::testing::TestWithParam<int> {};

TEST_P(SettingsLockOnAFileSystemWithoutFolderLocks, TheChangeIsSavedAndNoOtherCopyIsBlamed) {
    TWindowRig rig;
    rig.Open();
    const auto file = rig.SettingsDir() / "settings.ini";
    TSettingsPage& page = rig.Window->SettingsPage();
    const auto toggleAndWait = [&] {
        QTest::keyClick(page.CheckBoxFallbacks, Qt::Key_Space);
        const std::string wanted = page.CheckBoxFallbacks->Checked() ? "1" : "0";
        return QTest::qWaitFor([&] {
            std::error_code ec;
            return std::filesystem::exists(file, ec) && Stored(file, "Claude", "Fallbacks") == wanted;
        }, 5000);
    };
    {
        const fakes::TFlockRefusal folders(GetParam());
        const int before = fakes::TFlockRefusal::Refused();
        EXPECT_TRUE(toggleAndWait());
        EXPECT_GT(fakes::TFlockRefusal::Refused(), before);
        EXPECT_TRUE(rig.LogLines("settings.ini wird ohne Sperre").empty());
    }
    {
        const fakes::TFlockRefusal everything(GetParam(), fakes::TFlockTarget::AllFiles);
        EXPECT_TRUE(toggleAndWait());
        EXPECT_TRUE(toggleAndWait());
        const auto without = rig.LogLines("settings.ini wird ohne Sperre gespeichert");
        ASSERT_EQ(without.size(), 1u);
        EXPECT_NE(without[0].find(std::strerror(GetParam())), std::string::npos) << without[0];
        QTest::keyClick(page.CheckBoxFallbacks, Qt::Key_Space);
        const std::string wanted = page.CheckBoxFallbacks->Checked() ? "1" : "0";
        rig.Window->close();
        EXPECT_EQ(Stored(file, "Claude", "Fallbacks"), wanted);
    }
    for (const auto& line : rig.Window->LogView().Lines())
        EXPECT_EQ(line.Text.find("anderen laufenden Quarvel3"), std::string::npos) << line.Text;
}

INSTANTIATE_TEST_SUITE_P(Errors, SettingsLockOnAFileSystemWithoutFolderLocks, ::testing::Values(ENOLCK, EBADF));
