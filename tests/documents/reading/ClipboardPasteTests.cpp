/*
 * Tests PasteFilesFromClipboard against a fake clipboard and a fixed clock. File manager copies
 * are returned as they are, and a picture is saved as a PNG in a private staging folder. Virtual
 * files are written under sanitised names into a subfolder per paste, and oversized, unreadable
 * and folder entries are reported in one German message. It also tests the staging folder's
 * helpers: CleanClipboardFolder, RemoveStagedFile and SafeAttachmentName. Each test owns a
 * temporary folder and points XDG_CACHE_HOME into it, so the staging path and the timestamps in
 * its names are predictable.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <vector>

#include "common/TextFile.h"
#include "documents/reading/ClipboardFolder.h"
#include "documents/reading/ClipboardPaste.h"
#include "tests/fakes/FakeClipboard.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using fakes::TFakeClipboard;

// Returns whatever At holds, so names built from the time are known in advance and a test can move
// the clock forward.
class TFixedClock : public IClock {
public:
    TDateTime At;
    TDateTime Now() const override { return At; }
};

// Builds a local wall-clock moment; milliseconds are added after from_time_t because time_t holds
// whole seconds.
TDateTime LocalMoment(int y, int mo, int d, int h, int mi, int s, int ms) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime work out daylight saving, so the result matches the local time written into
    // staged names.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// A private cache home per test, so the staging folder is the test's own.
struct TStagingHome {
    fakes::TTempFolder Temp;
    // Members are built in declaration order, so Temp exists before its path goes into the
    // environment variable.
    fakes::TScopedEnv Cache{"XDG_CACHE_HOME", (Temp.Path() / "cache").string()};
    TFixedClock Clock;
    TStagingHome() { Clock.At = LocalMoment(2026, 3, 14, 9, 26, 53, 589); }
    // The expected location, spelled out on its own, so a staging folder placed anywhere else
    // makes the comparisons fail.
    fs::path Folder() const { return Temp.Path() / "cache" / "Quarvel3" / "Zwischenablage"; }
};

// File names only, for comparing results without the timestamped folder.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
}

// Files take precedence over text and a picture. The paths come back unchanged, the old message
// "alt" is cleared, and no cache folder is created.
TEST(ClipboardPaste, AFileManagerCopyIsTakenAsItIsWithoutTouchingTheStagingFolder) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Files = {"/home/anna/a.pdf", "/home/anna/b.png", "/home/anna/c.docx"};
    clip.Text = true;
    clip.Picture_ = true;
    std::string message = "alt";
    EXPECT_EQ(PasteFilesFromClipboard(clip, message, home.Clock), clip.Files);
    EXPECT_EQ(message, "");
    EXPECT_FALSE(fs::exists(home.Temp.Path() / "cache"));
}

// With text on the clipboard a picture is not taken, and text alone gives nothing. Neither case
// sets a message.
TEST(ClipboardPaste, TextKeepsAPictureFromBeingTaken) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Text = true;
    clip.Picture_ = true;
    std::string message;
    EXPECT_TRUE(PasteFilesFromClipboard(clip, message, home.Clock).empty());
    EXPECT_EQ(message, "");
    clip.Picture_ = false;
    EXPECT_TRUE(PasteFilesFromClipboard(clip, message, home.Clock).empty());
    EXPECT_EQ(message, "");
}

// A picture's name carries the clock to the second, and a second paste in the same second gets "
// (2)" before the extension. The folder and its parent get mode 0700, and the file gets 0600.
TEST(ClipboardPaste, ScreenshotsAreSavedPrivatelyAndTheSecondOfASecondGetsACounter) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Picture_ = true;
    std::string message;
    const auto first = PasteFilesFromClipboard(clip, message, home.Clock);
    const auto second = PasteFilesFromClipboard(clip, message, home.Clock);
    EXPECT_EQ(message, "");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(fs::path(first[0]), home.Folder() / "Zwischenablage 2026-03-14 09-26-53.png");
    EXPECT_EQ(fs::path(second[0]), home.Folder() / "Zwischenablage 2026-03-14 09-26-53 (2).png");
    EXPECT_EQ(ReadFileBytes(first[0]), clip.Pic.Png);

    struct stat st {};
    // lstat, not stat: a symbolic link standing in for the folder would report a link, not a
    // directory.
    ASSERT_EQ(::lstat(home.Folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((home.Folder().parent_path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(first[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A picture without usable pixels is reported and nothing is returned.
TEST(ClipboardPaste, APictureWithoutPixelsOrOneThatFailsIsReported) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Picture_ = true;
    clip.Pic = {0, 10, "x"};
    std::string message;
    EXPECT_TRUE(PasteFilesFromClipboard(clip, message, home.Clock).empty());
    EXPECT_EQ(message, "Die Zwischenablage enthält kein verwertbares Bild");

    // A staging folder that is a link is refused, and nothing is written through it.
    TFakeClipboard good;
    good.Picture_ = true;
    // The parent is a real folder, but Zwischenablage itself is a link to another folder.
    fs::create_directories(home.Folder().parent_path());
    fs::create_directories(home.Temp.Path() / "woanders");
    fs::create_directory_symlink(home.Temp.Path() / "woanders", home.Folder());
    EXPECT_TRUE(PasteFilesFromClipboard(good, message, home.Clock).empty());
    // The message names the folder and the reason, and the link's target stays empty.
    EXPECT_NE(message.find("Zwischenablage"), std::string::npos) << message;
    EXPECT_NE(message.find("gehört nicht diesem Benutzer oder ist kein Ordner"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_empty(home.Temp.Path() / "woanders"));
}

// The paste's subfolder is named by the clock to the millisecond. A repeated name gets " (2)"
// before its extension. Forbidden characters become "_". "..", and a name that is only blanks,
// become "Datei", and a second one becomes "Datei (2)". 300 "n" plus ".docx" is cut to 250 + 5 =
// 255 bytes.
TEST(ClipboardPaste, VirtualFilesAreSavedUnderSafeNamesInAFolderPerPaste) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Virtual = {{0, "Rechnung.pdf", 5}, {1, "Rechnung.pdf", 3}, {2, "a/b:c?.txt", 2}, {3, "..", 1},
                    {4, "  ", 1}, {5, std::string(300, 'n') + ".docx", 1}};
    clip.Content = {{0, "%PDF1"}, {1, "abc"}, {2, "hi"}, {3, "1"}, {4, "2"}, {5, "3"}};
    std::string message;
    const auto paths = PasteFilesFromClipboard(clip, message, home.Clock);
    EXPECT_EQ(message, "");
    const fs::path sub = home.Folder() / "2026-03-14 09-26-53-589";
    ASSERT_EQ(paths.size(), 6u);
    for (const auto& p : paths) EXPECT_EQ(fs::path(p).parent_path(), sub);
    const auto names = Names(paths);
    EXPECT_EQ(names[0], "Rechnung.pdf");
    EXPECT_EQ(names[1], "Rechnung (2).pdf");
    EXPECT_EQ(names[2], "a_b_c_.txt");
    EXPECT_EQ(names[3], "Datei");
    EXPECT_EQ(names[4], "Datei (2)");
    EXPECT_EQ(names[5], std::string(250, 'n') + ".docx");
    EXPECT_EQ(ReadFileBytes(paths[1]), "abc");
}

// Folders give a fixed sentence. An entry over kMaxClipboardFileBytes is listed under the size
// heading. An entry without content and one that raises are listed as unreadable, with the raised
// text in parentheses. Message parts are joined by CR LF, and the remaining entries are saved.
TEST(ClipboardPaste, SizeLimitsFoldersAndUnreadableEntriesAreReportedTheRestIsTaken) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Folders = 1;
    clip.Virtual = {{0, "genau.bin", kMaxClipboardFileBytes}, {1, "zu gross.mp4", kMaxClipboardFileBytes + 1},
                    {2, "kaputt.pdf", 4}, {3, "wirft.xlsx", 4}, {4, "gut.txt", 2}};
    // Content exists only for entries 0 and 4; entry 3 raises on reading.
    clip.Content = {{0, "klein genug"}, {4, "ok"}};
    clip.Raises = {{3, "Zugriff verweigert"}};
    std::string message;
    const auto paths = PasteFilesFromClipboard(clip, message, home.Clock);
    EXPECT_EQ(Names(paths), (std::vector<std::string>{"genau.bin", "gut.txt"}));
    EXPECT_EQ(message,
              "Ordner können nicht angehängt werden. Kopiere bitte die Dateien selbst.\r\n"
              "Größer als 100 MB:\r\nzu gross.mp4\r\n"
              "Nicht aus der Zwischenablage lesbar:\r\nkaputt.pdf\r\nwirft.xlsx (Zugriff verweigert)");
    EXPECT_EQ(clip.Read, (std::vector<int>{0, 2, 3, 4}));  // the too large one is never read
    // Nothing half-written stays behind for the failed entries.
    std::vector<std::string> staged;
    // Lists the paste's subfolder to show that the failed entries left no files in it.
    for (const auto& e : fs::directory_iterator(fs::path(paths[0]).parent_path()))
        staged.push_back(e.path().filename().string());
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (std::vector<std::string>{"genau.bin", "gut.txt"}));
}

// Size -1 means unknown, and the fake then delivers UnknownSizeBytes. At one byte over the cap,
// the partial file is removed and the subfolder stays empty; at exactly the cap the file is kept
// whole.
TEST(ClipboardPaste, AnEntryOfUnknownSizeIsCutOffAtTheCapAndDropped) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Virtual = {{0, "strom.bin", -1}};
    clip.UnknownSizeBytes = kMaxClipboardFileBytes + 1;
    std::string message;
    EXPECT_TRUE(PasteFilesFromClipboard(clip, message, home.Clock).empty());
    EXPECT_EQ(message, "Größer als 100 MB:\r\nstrom.bin");
    EXPECT_TRUE(fs::is_empty(home.Folder() / "2026-03-14 09-26-53-589"));

    clip.UnknownSizeBytes = kMaxClipboardFileBytes;
    // One millisecond later, so the second paste's subfolder name differs from the first's.
    home.Clock.At += std::chrono::milliseconds(1);
    const auto paths = PasteFilesFromClipboard(clip, message, home.Clock);
    EXPECT_EQ(message, "");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(paths[0])), kMaxClipboardFileBytes);
}

// With text present, virtual files are taken only once one of them is of a supported kind.
// Notiz.eml and archiv.zip alone give nothing, but adding Foto.JPG makes all three be taken, the
// zip included. A copied folder gives the folder message without text and nothing with text.
TEST(ClipboardPaste, WithTextOnlyAVirtualFileOfASupportedKindIsTaken) {
    TStagingHome home;
    TFakeClipboard clip;
    clip.Text = true;
    clip.Virtual = {{0, "Notiz.eml", 3}, {1, "archiv.zip", 3}};
    clip.Content = {{0, "abc"}, {1, "abc"}};
    std::string message;
    EXPECT_TRUE(PasteFilesFromClipboard(clip, message, home.Clock).empty());
    EXPECT_EQ(message, "");

    clip.Virtual.push_back({2, "Foto.JPG", 3});
    clip.Content[2] = "jpg";
    EXPECT_EQ(Names(PasteFilesFromClipboard(clip, message, home.Clock)),
              (std::vector<std::string>{"Notiz.eml", "archiv.zip", "Foto.JPG"}));

    // A copied folder alone: the message without text, nothing with text.
    TFakeClipboard folder;
    folder.Folders = 1;
    EXPECT_TRUE(PasteFilesFromClipboard(folder, message, home.Clock).empty());
    EXPECT_EQ(message, "Ordner können nicht angehängt werden. Kopiere bitte die Dateien selbst.");
    folder.Text = true;
    EXPECT_TRUE(PasteFilesFromClipboard(folder, message, home.Clock).empty());
    EXPECT_EQ(message, "");
}

// Sets access and modification time to whole seconds.
void SetModified(const fs::path& path, TDateTime when) {
    const auto since = when.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // AT_SYMLINK_NOFOLLOW ages a link itself, not its target, so links and their targets can be
    // given different times.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// One minute past seven days is old, and one minute short of it is recent. Old top-level pictures
// go, whatever the case of their extension, and so do old folders with everything in them, a link
// inside included. A link at the top level stays even when old, and no link target outside is
// touched.
TEST(ClipboardFolderCleanUp, OldPicturesAndFoldersGoNewOnesAndLinkTargetsStay) {
    TStagingHome home;
    const TDateTime now = home.Clock.At;
    const TDateTime old = now - std::chrono::hours(24 * 7) - std::chrono::minutes(1);
    const TDateTime recent = now - std::chrono::hours(24 * 7) + std::chrono::minutes(1);
    const fs::path folder = ClipboardFolder();

    // Outside the staging folder: what planted links point at.
    const fs::path outside = home.Temp.Path() / "aussen";
    fs::create_directories(outside / "ordner");
    WriteFileAtomic(outside / "wichtig.png", "w");
    WriteFileAtomic(outside / "ordner" / "inhalt.txt", "i");

    WriteFileAtomic(folder / "alt.png", "a");
    WriteFileAtomic(folder / "ALT2.PNG", "a");
    WriteFileAtomic(folder / "neu.png", "n");
    WriteFileAtomic(folder / "alt.txt", "t");  // only pictures are cleaned at the top
    fs::create_directories(folder / "alter Ordner" / "tief");
    WriteFileAtomic(folder / "alter Ordner" / "tief" / "x.pdf", "x");
    fs::create_directory_symlink(outside / "ordner", folder / "alter Ordner" / "link");
    fs::create_directories(folder / "neuer Ordner");
    fs::create_symlink(outside / "wichtig.png", folder / "link.png");
    fs::create_directory_symlink(outside / "ordner", folder / "link-ordner");

    for (const char* name : {"alt.png", "ALT2.PNG", "alt.txt", "alter Ordner", "link.png", "link-ordner"})
        SetModified(folder / name, old);
    SetModified(outside / "wichtig.png", old);
    SetModified(outside / "ordner", old);
    SetModified(folder / "neu.png", recent);
    SetModified(folder / "neuer Ordner", recent);

    // now is the moment that ages are measured against.
    CleanClipboardFolder(folder, now);

    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"alt.txt", "link-ordner", "link.png", "neu.png", "neuer Ordner"}));
    EXPECT_EQ(ReadFileBytes(outside / "wichtig.png"), "w");
    EXPECT_EQ(ReadFileBytes(outside / "ordner" / "inhalt.txt"), "i");
}

// A paste also cleans: an eight-day-old picture is gone after one picture paste.
TEST(ClipboardFolderCleanUp, APasteCleansBeforeItSaves) {
    TStagingHome home;
    const fs::path folder = ClipboardFolder();
    WriteFileAtomic(folder / "Zwischenablage 2026-03-01 08-00-00.png", "a");
    SetModified(folder / "Zwischenablage 2026-03-01 08-00-00.png", home.Clock.At - std::chrono::hours(24 * 8));
    TFakeClipboard clip;
    clip.Picture_ = true;
    std::string message;
    ASSERT_EQ(PasteFilesFromClipboard(clip, message, home.Clock).size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "Zwischenablage 2026-03-01 08-00-00.png"));
}

// Only files inside the staging folder are deleted. A paste subfolder goes with its last file,
// while one with files left stays. A file outside stays too, whether it is given directly or
// reached through ".." segments from inside.
TEST(ClipboardFolder, ARefusedStagedFileGoesAndNothingElse) {
    TStagingHome home;
    const fs::path folder = ClipboardFolder();
    ASSERT_EQ(folder, home.Folder());
    const fs::path picture = folder / "Zwischenablage 2026-03-14 09-26-53.png";
    const fs::path pasteOne = folder / "2026-03-14 09-26-53-589";
    const fs::path pasteTwo = folder / "2026-03-14 09-26-54-001";
    fs::create_directories(pasteOne);
    fs::create_directories(pasteTwo);
    const fs::path alone = pasteOne / "setup.exe";
    const fs::path refused = pasteTwo / "riesig.pdf";
    const fs::path kept = pasteTwo / "notiz.txt";
    const fs::path users = home.Temp.Path() / "Dokumente" / "bericht.pdf";
    fs::create_directories(users.parent_path());
    for (const fs::path& f : {picture, alone, refused, kept, users}) WriteFileAtomic(f, "x");

    RemoveStagedFile(picture);
    RemoveStagedFile(alone);
    RemoveStagedFile(refused);
    // Never a file outside the staging folder, however the path is put.
    RemoveStagedFile(users);
    RemoveStagedFile(folder / ".." / ".." / ".." / "Dokumente" / "bericht.pdf");
    RemoveStagedFile(pasteTwo / ".." / ".." / ".." / ".." / "Dokumente" / "bericht.pdf");

    EXPECT_FALSE(fs::exists(picture));
    EXPECT_FALSE(fs::exists(alone));
    EXPECT_FALSE(fs::exists(pasteOne)) << "the paste's folder goes with its last file";
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(pasteTwo));
    EXPECT_TRUE(fs::exists(users));
}

// Blanks are trimmed, and control characters and the characters in the fourth case become "_".
// Bidirectional controls are dropped, leading dots are stripped, and "Datei" stands in when
// nothing visible remains. Names are cut to 255 bytes: 254 "a" + ".pdf" = 258 becomes 251 + 4;
// with a 100-byte extension, the extension itself is cut to 54 bytes.
TEST(ClipboardFolder, SafeNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Bericht.pdf", "Bericht.pdf"},
        {"  Bericht.pdf  ", "Bericht.pdf"},
        {"Bericht.pdf\t", "Bericht.pdf_"},  // control characters become "_" before the blanks go
        {"a\"b*c/d:e<f>g?h\\i|j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
        {std::string("x\x01y.txt"), "x_y.txt"},
        {"", "Datei"},
        {".", "Datei"},
        {"..", "Datei"},
        {" .. ", "Datei"},
        {". .", "Datei"},
        {" . . . ", "Datei"},
        {".profile", "profile"},  // never a hidden file
        {"..\\Rechnung.pdf", "_Rechnung.pdf"},
        {"\xE2\x80\xAEgpj.exe", "gpj.exe"},  // a right-to-left override would show it as "exe.jpg"
        {"Rech\xE2\x81\xA7nung\xD8\x9C.pdf\xE2\x80\x8F", "Rechnung.pdf"},
        {std::string(254, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
        {std::string(200, 'a') + "." + std::string(100, 'b'), std::string(200, 'a') + "." + std::string(54, 'b')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SafeAttachmentName(in), out) << in;
    // Whatever the name, the result is a visible name of its own: never ".",
    // "..", only dots and blanks, a leading dot or a bidirectional control.
    const std::string pieces[] = {".", " ", "a", "\t", "\xE2\x80\xAE", "\xE2\x81\xA6", "/"};
    // Builds every string of one to five pieces, 7 + 49 + 343 + 2401 + 16807 in all, and checks
    // each against the rules below.
    std::vector<std::string> names = {""};
    for (int length = 0; length < 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& n : names)
            for (const std::string& p : pieces) longer.push_back(n + p);
        for (const std::string& n : longer) {
            const std::string safe = SafeAttachmentName(n);
            ASSERT_FALSE(safe.empty()) << n;
            EXPECT_NE(safe.front(), '.') << n;
            EXPECT_NE(safe.find_first_not_of(". "), std::string::npos) << n;
            EXPECT_EQ(safe.find("\xE2\x80\xAE"), std::string::npos) << n;
            EXPECT_EQ(safe.find("\xE2\x81\xA6"), std::string::npos) << n;
        }
        names = std::move(longer);
    }
    // Multi-byte letters are never cut in half.
    std::string umlauts;
    // "ä" is two bytes, so 200 of them are 400 bytes. With ".txt" at most 251 bytes of letters
    // fit, and 251 would split a letter, so 250 bytes (125 letters) are kept, giving 254 in all.
    for (int i = 0; i < 200; ++i) umlauts += "ä";
    const std::string cut = SafeAttachmentName(umlauts + ".txt");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut, std::string(umlauts.substr(0, 250)) + ".txt");
}

}  // namespace
}  // namespace quarvel
