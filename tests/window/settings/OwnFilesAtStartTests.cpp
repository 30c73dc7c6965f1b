// What may lie in place of the files the start reads or appends to in the
// settings folder: a named pipe nobody writes to, a settings.ini of 100 MB
// (services.ini: with the window's construction, MainWindowTests).
// The window opens all the same, says what it did not use, and loses nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "tests/fakes/BytesRead.h"
#include "tests/window/WindowTestRig.h"
#include "ui/KyCheckBox.h"
#include "ui/window/settings/SettingsPage.h"

using namespace quarvel;
using namespace quarvel::testing;
namespace fs = std::filesystem;

namespace {

bool IsPipe(const fs::path& file) { return fs::symlink_status(file).type() == fs::file_type::fifo; }

}  // namespace

// Before, opening any of them waited for a writer that never came: no window.
TEST(OwnFilesAtStart, ANamedPipeInPlaceOfOurFilesDoesNotStopTheStart) {
    struct TCase {
        const char* File;
        const char* Line;  // what the log says of it; empty: nothing (the log's own file)
    };
    for (const TCase& c : {TCase{"settings.ini", "settings.ini ist keine gewöhnliche Datei"},
                           TCase{"protokoll.log", ""}}) {
        SCOPED_TRACE(c.File);
        TWindowRig rig;
        fs::create_directories(rig.SettingsDir());
        const fs::path pipe = rig.SettingsDir() / c.File;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        rig.Open();
        EXPECT_TRUE(rig.Window->isVisible());
        EXPECT_FALSE(rig.LogLines("Anwendung gestartet").empty());  // the page has its lines
        if (*c.Line != '\0') {
            EXPECT_EQ(rig.LogLines(c.Line).size(), 1u);
        }
        // The defaults hold; a change is saved as a plain file in place of a pipe
        // that held nothing, and nothing is written into a pipe.
        TSettingsPage& page = rig.Window->SettingsPage();
        EXPECT_TRUE(page.CheckBoxFallbacks->Checked());
        QTest::keyClick(page.CheckBoxFallbacks, Qt::Key_Space);
        rig.Window->close();
        const fs::path settings = rig.SettingsDir() / "settings.ini";
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(settings)));
        EXPECT_EQ(TIniFile::Parse(ReadFileBytes(settings)).ReadString("Claude", "Fallbacks"), "0");
        if (std::string(c.File) == "protokoll.log") {
            EXPECT_TRUE(IsPipe(pipe));
        }
    }
}

// A settings.ini of 100 MB (sparse) took 13-24 s and 400 MB to start with. It
// is set aside unread, whole, and the start goes on with the defaults.
TEST(OwnFilesAtStart, ASettingsFileOf100MBIsSetAsideUnreadAndTheDefaultsHold) {
    constexpr std::uint64_t kSize = 100ull * 1024 * 1024;
    TWindowRig rig;
    fs::create_directories(rig.SettingsDir());
    const fs::path settings = rig.SettingsDir() / "settings.ini";
    WriteFileAtomic(settings, "[Claude]\r\nFallbacks=0\r\nEffort=max\r\n");
    fs::resize_file(settings, kSize);
    const std::uint64_t before = fakes::BytesReadSoFar();
    rig.Open();
    const std::uint64_t cost = fakes::BytesReadSoFar() - before;
    EXPECT_LT(cost, kSize / 10) << cost << " Bytes gelesen";
    const auto lines = rig.LogLines("settings.ini ist mit 104857600 Bytes zu groß");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("„settings.ini.zu-gross“ beiseitegelegt; es gelten die Voreinstellungen."),
              std::string::npos)
        << lines[0];
    const fs::path aside = rig.SettingsDir() / "settings.ini.zu-gross";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(fs::file_size(aside), kSize);
    EXPECT_FALSE(fs::exists(settings));
    TSettingsPage& page = rig.Window->SettingsPage();
    EXPECT_TRUE(page.CheckBoxFallbacks->Checked());
    EXPECT_EQ(page.ComboBoxEffort->currentText(), QStringLiteral("medium"));

    // The next start finds a sane file and no second aside is made.
    rig.Window->close();
    rig.Window.reset();
    rig.Open();
    EXPECT_TRUE(rig.LogLines("settings.ini ist mit").empty());
    EXPECT_EQ(fs::file_size(aside), kSize);
    EXPECT_FALSE(fs::exists(rig.SettingsDir() / "settings.ini.zu-gross-2"));
}
