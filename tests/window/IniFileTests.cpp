/*
 * Tests for TIniFile: parsing with a UTF-8 BOM, mixed line ends and comments, names looked up
 * without regard to case, typed reads with defaults, and writes, deletes and private saves that
 * load back. A missing file loads as empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/IniFile.h"
#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

TEST(IniFile, ParsesSectionsKeysAndCaseInsensitiveNames) {
    // The BOM and both CRLF and LF line ends are accepted; lines starting with ";" are skipped.
    TIniFile ini = TIniFile::Parse("\xEF\xBB\xBF[Worker]\r\nURL=http://x/ \r\n; comment\r\n[claude]\nEffort=high\nEffort=low\n");
    EXPECT_EQ(ini.ReadString("worker", "url", "-"), "http://x/ ");  // blanks at the end belong to the value
    EXPECT_EQ(ini.ReadString("Claude", "EFFORT", "-"), "high");     // the first of two keys wins
    EXPECT_EQ(ini.ReadString("Claude", "Modell", "def"), "def");
    EXPECT_TRUE(ini.SectionExists("CLAUDE"));
}

TEST(IniFile, ReadsBooleansAndIntegersWithDefaults) {
    TIniFile ini = TIniFile::Parse("[A]\nb0=0\nb1=1\nb7=-7\nbx=ja\nn=42\n");
    EXPECT_FALSE(ini.ReadBool("A", "b0", true));
    EXPECT_TRUE(ini.ReadBool("A", "b1", false));
    // Any nonzero integer reads as true; "ja" does not convert, so both ReadBool and ReadInteger
    // fall back to their defaults.
    EXPECT_TRUE(ini.ReadBool("A", "b7", false));
    EXPECT_TRUE(ini.ReadBool("A", "bx", true));
    EXPECT_FALSE(ini.ReadBool("A", "bx", false));
    EXPECT_EQ(ini.ReadInteger("A", "n", 0), 42);
    EXPECT_EQ(ini.ReadInteger("A", "bx", 5), 5);
}

TEST(IniFile, WritesInOrderDeletesAndRoundTripsThroughAPrivateFile) {
    fakes::TTempFolder dir;
    TIniFile ini;
    ini.WriteString("Worker", "URL", "http://127.0.0.1:9002/api/v1/");
    ini.WriteString("Claude", "Modell", "Grüße \"x\" = y; z");
    ini.WriteBool("Claude", "KeySpeichern", true);
    ini.WriteString("Sprache", "Code", "de");
    // The CRLF in the value is written as two spaces, so the value stays on one line.
    ini.WriteString("Worker", "Name", "zeile1\r\nzeile2");
    ini.DeleteKey("Claude", "KeySpeichern");
    // Erasing matches the section name regardless of case, so "Sprache" goes.
    ini.EraseSection("sprache");
    const auto file = dir.Path() / "settings.ini";
    ini.Save(file, TFileAccess::Private);
    EXPECT_EQ(ReadFileBytes(file),
              "[Worker]\r\nURL=http://127.0.0.1:9002/api/v1/\r\nName=zeile1  zeile2\r\n\r\n"
              "[Claude]\r\nModell=Grüße \"x\" = y; z\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // TFileAccess::Private leaves the file readable and writable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TIniFile back = TIniFile::Load(file);
    EXPECT_EQ(back.ReadString("Claude", "Modell", ""), "Grüße \"x\" = y; z");
    EXPECT_TRUE(TIniFile::Load(dir.Path() / "missing.ini").Sections().empty());
}
