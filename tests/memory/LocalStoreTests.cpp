/*
 * Tests the local-folder memory store against the real file system. The tests check how notes are
 * encoded on disk, the owner-only permissions, replacement by writing a new file and renaming it,
 * refusal to follow symbolic links out of the folder, the listing filters, and error texts that
 * hide the local folder. Each test makes a fresh temporary folder and builds a TLocalMemoryStore
 * on its "mem" subfolder. It addresses notes through /memories paths and then inspects the bytes,
 * modes and directory entries on disk directly. The last test goes through TClaudeMemoryTool, so
 * the text the model would see is checked as well.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/Text.h"
#include "common/TextFile.h"
#include "conversation/ClaudeMemoryTool.h"
#include "conversation/LocalMemoryStore.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

// Concatenates `times` copies of piece, and gives an empty string when times is zero or negative;
// Repeated("ab", 3) gives "ababab".
std::string Repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Masks st_mode with 0777 so only the permission bits are compared. lstat reports a symbolic
// link's own mode rather than its target's. A missing path yields 0, which makes the equality
// checks fail instead of aborting the test.
unsigned ModeOf(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST(LocalMemoryStore, FileFormatOnDisk) {
    fakes::TTempFolder tmp;
    // The trailing slash is dropped, so Folder() equals the path without it.
    TLocalMemoryStore store(tmp.Path() / "mem/");
    EXPECT_EQ(store.Folder(), tmp.Path() / "mem");
    EXPECT_EQ(store.Description(), "Lokaler Ordner " + (tmp.Path() / "mem").string());
    store.WriteFile("/memories/kurse.md", "eins\r\nzwei");
    // On disk the note gets the three leading marker bytes, CRLF breaks and one closing CRLF.
    // ReadFile strips all three again, returning LF-only text with no final break.
    EXPECT_EQ(ReadFileBytes(tmp.Path() / "mem" / "kurse.md"), "\xEF\xBB\xBF" "eins\r\nzwei\r\n");
    EXPECT_EQ(store.ReadFile("/memories/kurse.md"), "eins\nzwei");
    // A final line break gets a second one on disk and survives the round trip.
    store.WriteFile("/memories/ende.md", "eins\n");
    // "eins\n" is stored as the text's own break plus the closing one. Reading removes only the
    // closing one, so "eins\n" comes back unchanged.
    EXPECT_EQ(ReadFileBytes(tmp.Path() / "mem" / "ende.md"), "\xEF\xBB\xBF" "eins\r\n\r\n");
    EXPECT_EQ(store.ReadFile("/memories/ende.md"), "eins\n");
    // Files written by hand, without BOM or with LF only, read the same.
    WriteFileAtomic(tmp.Path() / "mem" / "hand.md", "a\nb\n");
    // The trailing LF of "a\nb\n" is taken as the closing break even without CR or marker, so the
    // result is "a\nb".
    EXPECT_EQ(store.ReadFile("/memories/hand.md"), "a\nb");
}

TEST(LocalMemoryStore, PrivateFilesAndNoLeftovers) {
    fakes::TTempFolder tmp;
    TLocalMemoryStore store(tmp.Path() / "mem");
    store.WriteFile("/memories/k/notiz.md", "alt");
    store.WriteFile("/memories/k/notiz.md", "neu");
    // Both the store's own folder and the subfolder it creates for "k" are owner-only, and the
    // note is owner read/write.
    EXPECT_EQ(ModeOf(tmp.Path() / "mem"), 0700u);
    EXPECT_EQ(ModeOf(tmp.Path() / "mem" / "k"), 0700u);
    EXPECT_EQ(ModeOf(tmp.Path() / "mem" / "k" / "notiz.md"), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path() / "mem" / "k"), fs::directory_iterator()), 1);
}

TEST(LocalMemoryStore, WritesANewFileAndRenamesItIntoPlace) {
    // A second link to the old file keeps the old text: the note is never
    // rewritten in place, so a crash mid-write leaves the previous one.
    fakes::TTempFolder tmp;
    TLocalMemoryStore store(tmp.Path() / "mem");
    store.WriteFile("/memories/notiz.md", "alt");
    fs::create_hard_link(tmp.Path() / "mem" / "notiz.md", tmp.Path() / "alt-link");
    store.WriteFile("/memories/notiz.md", "neu");
    // The link still holds the first version, so the second write produced a new file under the
    // name rather than truncating the linked one.
    EXPECT_EQ(ReadTextFile(tmp.Path() / "alt-link"), "alt\r\n");
    EXPECT_EQ(store.ReadFile("/memories/notiz.md"), "neu");
}

TEST(LocalMemoryStore, FailedWriteKeepsThePreviousNote) {
    // Root ignores the folder's mode, so the write would succeed and the failure path would go
    // untested.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    fakes::TTempFolder tmp;
    TLocalMemoryStore store(tmp.Path() / "mem");
    store.WriteFile("/memories/k/notiz.md", "alt");
    ::chmod((tmp.Path() / "mem" / "k").c_str(), 0500);
    // With k at 0500 nothing new can be created in it, so WriteFile throws EQuarvel. Write access
    // is restored before reading back the untouched note.
    EXPECT_THROW(store.WriteFile("/memories/k/notiz.md", "neu"), EQuarvel);
    ::chmod((tmp.Path() / "mem" / "k").c_str(), 0700);
    EXPECT_EQ(store.ReadFile("/memories/k/notiz.md"), "alt");
}

TEST(LocalMemoryStore, ListingSkipsHiddenAndNodeModulesButKeepsEmptyFolders) {
    fakes::TTempFolder tmp;
    TLocalMemoryStore store(tmp.Path() / "mem");
    const fs::path root = tmp.Path() / "mem";
    fs::create_directories(root / "leer");
    fs::create_directories(root / "Node_Modules" / "x");
    fs::create_directories(root / ".git");
    WriteFileAtomic(root / ".geheim", "x");
    WriteFileAtomic(root / "a.md", "12345");
    std::vector<TMemoryEntry> entries;
    // With depth 2, the hidden entries and the node_modules folder (matched regardless of case)
    // are left out, while the empty folder stays. A file reports its byte count (5), a folder
    // reports 4096, and the root itself is not an entry.
    store.ListEntries("/memories", entries, 2);
    EXPECT_EQ(entries, (std::vector<TMemoryEntry>{{"/memories/a.md", 5, false}, {"/memories/leer", 4096, true}}));
}

TEST(LocalMemoryStore, LinksNeverLeadOutOfTheFolder) {
    fakes::TTempFolder tmp;
    const fs::path outside = tmp.Path() / "draussen";
    fs::create_directories(outside);
    WriteFileAtomic(outside / "geheim.txt", "geheim");
    TLocalMemoryStore store(tmp.Path() / "mem");
    // A folder link and a file link inside the store both point outside it.
    fs::create_directory_symlink(outside, tmp.Path() / "mem" / "link");
    fs::create_symlink(outside / "geheim.txt", tmp.Path() / "mem" / "datei.md");
    EXPECT_THROW(store.ReadFile("/memories/link/geheim.txt"), EQuarvel);
    EXPECT_THROW(store.ReadFile("/memories/datei.md"), EQuarvel);
    EXPECT_THROW(store.WriteFile("/memories/link/neu.md", "x"), EQuarvel);
    // The refused write must not have created anything through the link.
    EXPECT_FALSE(fs::exists(outside / "neu.md"));
    std::vector<TMemoryEntry> entries;
    store.ListEntries("/memories", entries, 5);
    // A listing to depth 5 returns nothing, so links are neither followed nor listed as entries.
    EXPECT_TRUE(entries.empty());
}

// What the model reads never shows where the notes lie on this computer: a
// file-system failure names the memory path. Names at the file system's 255
// bytes work, the temporary file beside them included.
TEST(LocalMemoryStore, ErrorsNameTheMemoryPathNeverTheLocalFolder) {
    fakes::TTempFolder tmp;
    TClaudeMemoryTool tool;
    tool.SetStore(std::make_unique<TLocalMemoryStore>(tmp.Path() / "mem"));
    // The test expects this exactly-255-byte name to succeed.
    const std::string widest = Repeated("\xE6\x97\xA5", 85);  // 85 units, 255 bytes
    std::string deep = "/memories";
    // Each segment stays within the tool's own segment limit, and the depth is 16, which is
    // allowed. The failure therefore has to come from the file system's full-path limit.
    for (int i = 0; i < 16; ++i) deep += "/" + Repeated("\xE6\x9C\x88", 85);  // together longer than the system allows
    struct Case {
        std::string path;
        std::string result;
        bool isError;
    };
    // The widest name succeeds. 86 characters (258 bytes) are rejected by the tool's segment check
    // before touching disk. The deep path reaches the file system and fails there; its empty
    // expected result means only the general checks below apply.
    const Case cases[] = {
        {"/memories/" + widest, "File created successfully at: /memories/" + widest, false},
        {"/memories/" + Repeated("\xE6\x97\xA5", 86) + "/x.md",
         "Error: invalid path segment \"" + Repeated("\xE6\x97\xA5", 86) + "\" in /memories/" +
             Repeated("\xE6\x97\xA5", 86) + "/x.md",
         true},
        {deep, "", true},
    };
    for (const auto& c : cases) {
        bool isError = false;
        Json input = Json::object();
        input["command"] = "create";
        input["path"] = c.path;
        input["file_text"] = "Notiz";
        const std::string result = tool.Execute(input, isError);
        EXPECT_EQ(isError, c.isError) << result;
        if (!c.result.empty()) {
            EXPECT_EQ(result, c.result);
        }
        // No result, success or error, may contain the temporary folder's local path.
        EXPECT_EQ(result.find(tmp.Path().string()), std::string::npos) << result;
        if (c.isError) {
            EXPECT_NE(result.find("/memories/"), std::string::npos) << result;
        }
        if (c.path == deep) {
            EXPECT_TRUE(StartsWith(result, "Error: /memories/")) << result;
            // The system's own error text is kept but comes after the memory path.
            EXPECT_NE(result.find("File name too long"), std::string::npos) << result;
        }
    }
    std::vector<TMemoryEntry> entries;
    tool.Store()->ListEntries("/memories", entries, 1);
    EXPECT_EQ(entries.size(), 2u);  // the widest file and the first folder of the deep path
    EXPECT_EQ(tool.Store()->ReadFile("/memories/" + widest), "Notiz");
    // Exactly two entries on disk under mem, so the failed deep write left no temporary file
    // beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path() / "mem"), fs::directory_iterator()), 2);
}
