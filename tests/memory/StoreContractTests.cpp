// The same cases for every memory store: what the memory tool and the Wissen
// page rely on, whatever keeps the files.
#include <gtest/gtest.h>

#include "tests/fakes/TempFolder.h"
#include "tests/memory/StoreFactories.h"

using namespace quarvel;
using quarvel::testing::TStoreKind;

namespace {

// Runs once per store kind; each test gets a fresh, empty store made inside its own temporary
// folder.
class StoreContract : public ::testing::TestWithParam<TStoreKind> {
protected:
    void SetUp() override {
        // Make hands back the store together with whatever it depends on; both are moved into
        // members so they live for the whole test.
        quarvel::testing::TStoreInstance instance = GetParam().Make(tmp_.Path());
        keep_ = std::move(instance.Keep);
        store_ = std::move(instance.Store);
    }

    std::vector<TMemoryEntry> List(const std::string& path, int depth) {
        std::vector<TMemoryEntry> entries;
        store_->ListEntries(path, entries, depth);
        return entries;
    }
    std::vector<std::string> ListedPaths(const std::string& path, int depth) {
        std::vector<std::string> paths;
        // Directories get a trailing slash, so one list comparison checks both the path and the
        // kind of each entry.
        for (const TMemoryEntry& e : List(path, depth)) paths.push_back(e.Path + (e.IsDirectory ? "/" : ""));
        return paths;
    }

    // Members are destroyed in reverse order: first the store, then what keep_ holds for it, and
    // last the temporary folder its files live in.
    fakes::TTempFolder tmp_;
    std::shared_ptr<void> keep_;
    std::unique_ptr<TMemoryStore> store_;
};

using Paths = std::vector<std::string>;

// A write first creates the file and then replaces it. Reading a missing file throws, and every
// store returns a non-empty description.
TEST_P(StoreContract, CreateReadReplace) {
    EXPECT_FALSE(store_->FileExists("/memories/kurse.md"));
    store_->WriteFile("/memories/kurse.md", "Excel-Kurs\nWord-Kurs");
    EXPECT_TRUE(store_->FileExists("/memories/kurse.md"));
    EXPECT_FALSE(store_->DirectoryExists("/memories/kurse.md"));
    EXPECT_EQ(store_->ReadFile("/memories/kurse.md"), "Excel-Kurs\nWord-Kurs");
    store_->WriteFile("/memories/kurse.md", "nur noch einer");
    EXPECT_EQ(store_->ReadFile("/memories/kurse.md"), "nur noch einer");
    EXPECT_THROW(store_->ReadFile("/memories/fehlt.md"), EQuarvel);
    EXPECT_FALSE(store_->Description().empty());
}

TEST_P(StoreContract, LineBreaksRoundTrip) {
    const struct {
        std::string written, read;
    } cases[] = {
        {"eins\r\nzwei", "eins\nzwei"},
        {"eins\rzwei", "eins\nzwei"},
        {"eins\n\nzwei", "eins\n\nzwei"},
        {"", ""},
        {"Grüße – äöü ß €  ✓", "Grüße – äöü ß €  ✓"},
    };
    // The same path is overwritten each round, so each read sees only that round's text. CR LF and
    // lone CR become LF, blank lines and non-ASCII text come back unchanged, and empty stays
    // empty.
    for (const auto& c : cases) {
        store_->WriteFile("/memories/text.md", c.written);
        EXPECT_EQ(store_->ReadFile("/memories/text.md"), c.read) << c.written;
    }
}

// The longest names and the deepest paths the path check lets through.
TEST_P(StoreContract, WidestNamesAndDeepestPaths) {
    std::string widest;
    // '日' takes three bytes in UTF-8, so 85 of them make the 255-byte name.
    for (int i = 0; i < 85; ++i) widest += "日";  // 255 bytes
    std::string deep = "/memories";
    // /memories plus fifteen "ebene" levels, with a widest name as the file, is the deepest path
    // accepted. The two levels more in zu/tief.md make the write at the end raise EMemoryStore.
    for (int i = 0; i < 15; ++i) deep += "/ebene";
    const std::string paths[] = {"/memories/" + widest + "/" + widest, deep + "/" + widest};
    for (const auto& path : paths) {
        store_->WriteFile(path, "Notiz");
        EXPECT_EQ(store_->ReadFile(path), "Notiz") << path;
    }
    EXPECT_TRUE(store_->DirectoryExists("/memories/" + widest));
    // A file under the widest directory can be moved up to a short name directly under /memories.
    store_->Rename("/memories/" + widest + "/" + widest, "/memories/neu.md");
    EXPECT_EQ(store_->ReadFile("/memories/neu.md"), "Notiz");
    EXPECT_THROW(store_->WriteFile(deep + "/zu/tief.md", "x"), EMemoryStore);
}

TEST_P(StoreContract, DirectoriesComeFromFiles) {
    // /memories counts as a directory even in an empty store. Other directories exist only as
    // prefixes of stored files, and a prefix that stops mid-name, like "kund", is no directory.
    EXPECT_TRUE(store_->DirectoryExists("/memories"));
    store_->WriteFile("/memories/kunden/firma/notiz.md", "x");
    EXPECT_TRUE(store_->DirectoryExists("/memories/kunden"));
    EXPECT_TRUE(store_->DirectoryExists("/memories/kunden/firma"));
    EXPECT_FALSE(store_->DirectoryExists("/memories/kunden/firma/notiz.md"));
    EXPECT_FALSE(store_->FileExists("/memories/kunden"));
    EXPECT_FALSE(store_->DirectoryExists("/memories/kund"));
}

TEST_P(StoreContract, DeleteFileAndDirectory) {
    store_->WriteFile("/memories/a/x.md", "x");
    store_->WriteFile("/memories/a/b/y.md", "y");
    store_->WriteFile("/memories/ab/z.md", "z");
    store_->WriteFile("/memories/einzeln.md", "e");
    store_->DeleteFile("/memories/einzeln.md");
    EXPECT_FALSE(store_->FileExists("/memories/einzeln.md"));
    // Deleting /memories/a removes everything below it, including the deeper a/b. The sibling
    // "ab", whose name merely starts the same, is left alone, as the listing below shows.
    store_->DeleteDirectory("/memories/a");
    EXPECT_FALSE(store_->DirectoryExists("/memories/a"));
    EXPECT_FALSE(store_->FileExists("/memories/a/b/y.md"));
    EXPECT_EQ(store_->ReadFile("/memories/ab/z.md"), "z");
    EXPECT_EQ(ListedPaths("/memories", 5), (Paths{"/memories/ab/", "/memories/ab/z.md"}));
}

TEST_P(StoreContract, RenameFileAndDirectory) {
    store_->WriteFile("/memories/a/x.md", "x");
    store_->WriteFile("/memories/a/tief/y.md", "y");
    store_->WriteFile("/memories/ab/z.md", "z");
    // Renaming a directory moves every file below it at any depth, and the moved files keep their
    // content.
    store_->Rename("/memories/a", "/memories/c");
    EXPECT_EQ(ListedPaths("/memories", 5), (Paths{"/memories/ab/", "/memories/ab/z.md", "/memories/c/",
                                                  "/memories/c/tief/", "/memories/c/tief/y.md", "/memories/c/x.md"}));
    EXPECT_EQ(store_->ReadFile("/memories/c/tief/y.md"), "y");
    // A file can be renamed into directories that do not exist yet; they come into being with it.
    store_->Rename("/memories/c/x.md", "/memories/neu/ort/x2.md");
    EXPECT_EQ(store_->ReadFile("/memories/neu/ort/x2.md"), "x");
    EXPECT_FALSE(store_->FileExists("/memories/c/x.md"));
}

TEST_P(StoreContract, RenameRefusals) {
    store_->WriteFile("/memories/eins.md", "1");
    store_->WriteFile("/memories/zwei.md", "2");
    store_->WriteFile("/memories/d/f.md", "f");
    // Each refused rename throws: the target exists, the source is missing, a directory is moved
    // into itself, the target sits below a file, or the root is moved. The reads afterwards show
    // that nothing changed.
    EXPECT_THROW(store_->Rename("/memories/eins.md", "/memories/zwei.md"), EQuarvel);
    EXPECT_THROW(store_->Rename("/memories/fehlt.md", "/memories/drei.md"), EQuarvel);
    EXPECT_THROW(store_->Rename("/memories/d", "/memories/d/unter"), EQuarvel);
    EXPECT_THROW(store_->Rename("/memories/d", "/memories/eins.md/unter"), EQuarvel);
    EXPECT_THROW(store_->Rename("/memories", "/memories/x"), EQuarvel);
    EXPECT_EQ(store_->ReadFile("/memories/eins.md"), "1");
    EXPECT_EQ(store_->ReadFile("/memories/zwei.md"), "2");
    EXPECT_EQ(store_->ReadFile("/memories/d/f.md"), "f");
}

TEST_P(StoreContract, ListingDepthAndOrder) {
    store_->WriteFile("/memories/kunden/firma/notiz.md", "abc");
    store_->WriteFile("/memories/Beta.md", "b");
    store_->WriteFile("/memories/alpha.md", "a");
    // The order here ignores letter case, so alpha.md comes before Beta.md. Depth counts levels
    // below the given path, so depth 2 reaches kunden/firma but not its note.
    EXPECT_EQ(ListedPaths("/memories", 2),
              (Paths{"/memories/alpha.md", "/memories/Beta.md", "/memories/kunden/", "/memories/kunden/firma/"}));
    EXPECT_EQ(ListedPaths("/memories", 5), (Paths{"/memories/alpha.md", "/memories/Beta.md", "/memories/kunden/",
                                                  "/memories/kunden/firma/", "/memories/kunden/firma/notiz.md"}));
    EXPECT_EQ(ListedPaths("/memories/kunden", 1), (Paths{"/memories/kunden/firma/"}));
    for (const TMemoryEntry& e : List("/memories", 5))
        if (e.IsDirectory) {
            // Every directory reports size 4096, whatever it holds.
            EXPECT_EQ(e.Size, 4096) << e.Path;
        }
    // Appends to what the caller already has.
    std::vector<TMemoryEntry> entries{{"/vorher", 1, false}};
    // ListEntries appends, so the caller's entry stays first and the note follows it.
    store_->ListEntries("/memories/kunden/firma", entries, 1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].Path, "/memories/kunden/firma/notiz.md");
    EXPECT_GT(entries[1].Size, 0);
}

// kunden and Kunden are separate directories, and a rename or delete of one leaves the other
// alone.
TEST_P(StoreContract, LetterCaseIsKeptApart) {
    store_->WriteFile("/memories/kunden/klein.md", "k");
    store_->WriteFile("/memories/Kunden/gross.md", "G");
    EXPECT_FALSE(store_->FileExists("/memories/kunden/gross.md"));
    for (const TMemoryEntry& e : List("/memories", 5))
        if (!e.IsDirectory) {
            // Every listed file must be readable under its listed path, so the listing keeps each
            // name's exact case.
            EXPECT_NO_THROW(store_->ReadFile(e.Path)) << e.Path;
        }
    store_->Rename("/memories/kunden", "/memories/kd");
    EXPECT_EQ(ListedPaths("/memories", 5),
              (Paths{"/memories/kd/", "/memories/kd/klein.md", "/memories/Kunden/", "/memories/Kunden/gross.md"}));
    store_->DeleteDirectory("/memories/kd");
    EXPECT_EQ(store_->ReadFile("/memories/Kunden/gross.md"), "G");
    store_->WriteFile("/memories/kunden/neu.md", "n");
    store_->DeleteDirectory("/memories/kunden");
    EXPECT_EQ(ListedPaths("/memories", 5), (Paths{"/memories/Kunden/", "/memories/Kunden/gross.md"}));
}

// '_' stands only for itself. a_b names neither aXb nor anything else, so the delete touches
// nothing and listing a_b gives nothing.
TEST_P(StoreContract, UnderscoreIsLiteral) {
    store_->WriteFile("/memories/aXb/f.md", "f");
    EXPECT_FALSE(store_->DirectoryExists("/memories/a_b"));
    store_->DeleteDirectory("/memories/a_b");
    EXPECT_TRUE(store_->FileExists("/memories/aXb/f.md"));
    EXPECT_TRUE(List("/memories/a_b", 5).empty());
}

TEST_P(StoreContract, AncestorThatIsAFile) {
    store_->WriteFile("/memories/notiz.md", "n");
    store_->WriteFile("/memories/d/f.md", "f");
    // A write fails where a path component is a file, where the target is a directory, and on the
    // root itself; the listing afterwards shows nothing changed.
    EXPECT_THROW(store_->WriteFile("/memories/notiz.md/unter.md", "x"), EQuarvel);
    EXPECT_THROW(store_->WriteFile("/memories/d", "x"), EQuarvel);  // a directory
    EXPECT_THROW(store_->WriteFile("/memories", "x"), EQuarvel);
    EXPECT_EQ(store_->ReadFile("/memories/notiz.md"), "n");
    EXPECT_EQ(ListedPaths("/memories", 5), (Paths{"/memories/d/", "/memories/d/f.md", "/memories/notiz.md"}));
}

TEST_P(StoreContract, PathsTheToolWouldRefuse) {
    // These are parent references, paths outside /memories, hidden names, a wrongly cased root,
    // encoded dots, colons, empty components and relative paths.
    const char* bad[] = {"/memories/../geheim", "/etc/passwd", "/memories/.versteckt", "/Memories/x",
                         "/memories/a%2e", "/memories/a:b", "/memories//x", "relativ/x"};
    for (const char* path : bad) {
        // Every call must throw for each bad path. The empty listing afterwards shows that none of
        // the calls wrote anything.
        EXPECT_THROW(store_->WriteFile(path, "x"), EQuarvel) << path;
        EXPECT_THROW(store_->ReadFile(path), EQuarvel) << path;
        EXPECT_THROW(store_->FileExists(path), EQuarvel) << path;
        EXPECT_THROW(store_->DeleteDirectory(path), EQuarvel) << path;
        EXPECT_THROW(store_->Rename("/memories/x", path), EQuarvel) << path;
    }
    // The root itself cannot be deleted.
    EXPECT_THROW(store_->DeleteDirectory("/memories"), EQuarvel);
    EXPECT_TRUE(List("/memories", 5).empty());
}

// Each test runs once per kind from AllStoreKinds, and each instance is named after its kind's
// Name.
INSTANTIATE_TEST_SUITE_P(AllStores, StoreContract, ::testing::ValuesIn(quarvel::testing::AllStoreKinds()),
                         [](const ::testing::TestParamInfo<TStoreKind>& info) { return info.param.Name; });

}  // namespace
