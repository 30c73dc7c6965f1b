/*
 * Tests file helpers: atomic writes with their permissions and error texts, a write whose sync
 * fails through an injected hook, folders found from environment variables, SHA-256 hex digests,
 * local time formatting, and the removal of stale temporary files. Environment changes are made
 * through fakes::TScopedEnv objects scoped to each test. Every file lives in a fakes::TTempFolder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "common/AppFolders.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "common/OutputFile.h"
#include "common/StaleTempFiles.h"
#include "common/Sha256.h"
#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

TEST(TextFile, AtomicWriteWithAndWithoutBom) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "a.txt";
    // true writes a BOM, which ReadFileBytes shows and ReadTextFile strips. Private access must
    // leave mode 0600.
    WriteTextFileAtomic(file, "Grüße", true, TFileAccess::Private);
    EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBFGrüße");
    EXPECT_EQ(ReadTextFile(file), "Grüße");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    WriteTextFileAtomic(file, "neu", false);
    EXPECT_EQ(ReadFileBytes(file), "neu");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Only the target file is left in the folder, so no temporary file survives the two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1);  // no temp left
}

TEST(TextFile, FailuresCarryTheSystemText) {
    try {
        WriteFileAtomic("/nonexistent-folder/x.txt", "x");
        FAIL();
    } catch (const EFileError& e) {
        // The message joins the German phrase with the system's text for the missing folder.
        EXPECT_NE(std::string(e.what()).find("konnte nicht geschrieben werden: No such file"), std::string::npos);
    }
    EXPECT_THROW(ReadFileBytes("/nonexistent-folder/x.txt"), EQuarvel);
}

namespace {
// Sets errno to EIO and returns -1, as a failing sync call would, so the writer sees a system
// failure with a reason.
int FailingSync(int) {
    errno = EIO;
    return -1;
}
}  // namespace

// A sync that fails (EIO, a quota on NFS) is a failed write: the file it was
// to replace stays as it was, and no temporary file is left beside it.
TEST(TextFile, ASyncThatFailsIsAFailedWrite) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "wartend.json";
    WriteFileAtomic(file, "vorher", TFileAccess::Private);
    // The hook applies to this one write only. EXPECT_THROW does not abort the test, so the reset
    // to nullptr always runs before the later writes.
    ReplaceSyncFileData(&FailingSync);
    EXPECT_THROW(WriteFileAtomic(file, "nachher", TFileAccess::Private), EFileError);
    ReplaceSyncFileData(nullptr);
    EXPECT_EQ(ReadFileBytes(file), "vorher");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp.Path())) ++files;
    // A count of one shows the old file stayed and no temporary file was left beside it.
    EXPECT_EQ(files, 1u);
    WriteFileAtomic(file, "nachher", TFileAccess::Private);
    EXPECT_EQ(ReadFileBytes(file), "nachher");
}

TEST(AppFolders, FollowTheEnvironment) {
    fakes::TTempFolder tmp;
    fakes::TScopedEnv appdata("APPDATA", (tmp.Path() / "roaming").string());
    // LOCALAPPDATA is set but empty, and the expected result falls back to XDG_DATA_HOME, so an
    // empty value counts as unset.
    fakes::TScopedEnv local("LOCALAPPDATA", "");
    fakes::TScopedEnv xdg("XDG_DATA_HOME", (tmp.Path() / "data").string());
    EXPECT_EQ(AppDataFolder(), tmp.Path() / "roaming");
    EXPECT_EQ(LocalAppDataFolder(), tmp.Path() / "data");
    const fs::path settings = SettingsFolder();
    EXPECT_EQ(settings, tmp.Path() / "roaming" / "Quarvel3");
    struct stat st{};
    ASSERT_EQ(::stat(settings.c_str(), &st), 0);
    // SettingsFolder creates the folder as well as naming it, with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppFolders, DocumentsFromUserDirs) {
    fakes::TTempFolder tmp;
    fakes::TScopedEnv home("HOME", tmp.Path().string());
    // With XDG_CONFIG_HOME empty, user-dirs.dirs is looked for under HOME/.config. Without that
    // file the result is HOME/Documents. With the file, its $HOME is expanded.
    fakes::TScopedEnv config("XDG_CONFIG_HOME", "");
    EXPECT_EQ(DocumentsFolder(), tmp.Path() / "Documents");
    fs::create_directories(tmp.Path() / ".config");
    WriteFileAtomic(tmp.Path() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsFolder(), tmp.Path() / "Dokumente");
}

TEST(Sha256, HexDigest) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Clock, LocalDateTimeFormat) {
    fakes::TScopedEnv tz("TZ", "UTC");
    // tzset makes the C library read TZ again after the change; without it the old zone could
    // still apply.
    tzset();
    const auto t = std::chrono::system_clock::from_time_t(1765548000);  // 2025-12-12 14:00:00 UTC
    EXPECT_EQ(FormatLocalDateTime(t), "2025-12-12 14:00:00");
}

namespace {

// A file whose last change lies the given time back.
void MakeFile(const fs::path& file, std::chrono::seconds age) {
    WriteFileAtomic(file, "halb");
    // The age is counted back from now on the file-time clock and set as the modification time.
    const auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(file, when);
}

}  // namespace

TEST(StaleTempFiles, OnlyOurOwnOldTemporaryFilesGo) {
    fakes::TTempFolder tmp;
    const fs::path dir = tmp.Path();
    const auto old = std::chrono::hours(2);
    const auto fresh = std::chrono::seconds(30);
    // A temporary name as the writer makes them: its own writes must match it.
    std::string madeName;
    {
        TOutputFile writing(dir / "settings.ini", TFileAccess::Private, TFolderPolicy::MustExist);
        // The name comes from a real writer, so the check below follows whatever names the writer
        // actually makes. The writer is dropped at the end of the block.
        madeName = writing.TempPath().filename().string();
    }
    EXPECT_TRUE(TOutputFile::IsTempName(madeName)) << madeName;
    // A name goes only when it is a dot, exactly twelve lowercase hex digits and ".part", and the
    // file is old. Uppercase digits, 11 or 13 digits, a missing dot or ".parts" keep a file. A
    // fresh file stays even under a matching name.
    struct TCase {
        std::string Name;
        std::chrono::seconds Age;
        bool Goes;
    } cases[] = {
        {".0123456789ab.part", old, true},
        {".abcdefabcdef.part", old, true},
        {".fedcba987654.part", fresh, false},
        {"notizen.part", old, false},
        {".0123456789AB.part", old, false},
        {".0123456789a.part", old, false},
        {".0123456789abc.part", old, false},
        {"x0123456789ab.part", old, false},
        {".0123456789ab.parts", old, false},
        {"settings.ini", old, false},
        {"eigener-rest.neu", old, true},  // recognised by the caller's rule
        {"eigener-rest.neu2", fresh, false},
    };
    for (const TCase& c : cases) MakeFile(dir / c.Name, c.Age);
    // A folder and a link under our names stay whatever their age.
    fs::create_directory(dir / ".aaaaaaaaaaaa.part");
    fs::create_symlink(dir / "settings.ini", dir / ".bbbbbbbbbbbb.part");
    const auto ownRest = [](std::string_view name) { return name.starts_with("eigener-rest.neu"); };
    // 3 counts the two old twelve-digit names and the old file the caller's rule accepts. The
    // fresh files, the folder and the link all stay.
    EXPECT_EQ(RemoveStaleTempFiles(dir, ownRest), 3u);
    for (const TCase& c : cases) EXPECT_EQ(fs::exists(dir / c.Name), !c.Goes) << c.Name;
    EXPECT_TRUE(fs::is_directory(dir / ".aaaaaaaaaaaa.part"));
    EXPECT_TRUE(fs::is_symlink(dir / ".bbbbbbbbbbbb.part"));
    EXPECT_TRUE(fs::exists(dir / "settings.ini"));
    // A folder that is not there is nothing to do.
    EXPECT_EQ(RemoveStaleTempFiles(dir / "fehlt"), 0u);
}
