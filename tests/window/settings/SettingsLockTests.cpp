// settings.ini under the settings folder's short lock: two copies of the
// program saving at the same moment keep both changes, and a copy that holds
// the folder for long neither loses this copy's change nor holds up its window.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <QLineEdit>
#include <QTest>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "tests/fakes/FolderLockHolder.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyCheckBox.h"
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
    EXPECT_EQ(rig.LogLines("settings.ini wurde nicht gespeichert: Der Einstellungsordner blieb").size(), 1u);
}
