/*
 * Tests the list of REST service connections kept in an INI file below a temporary settings
 * folder: loading, saving, numbering, updating, deleting, and refusing a file that is a pipe or
 * too large. The fixture derives one file path from the temp folder, stages older or hand-edited
 * files by writing raw text, and reads the bytes back to check what a save left behind. Saving and
 * deleting return a bool and fill a message string, so most tests check both. The API key tests
 * rely on a key file beside the services file, whose permission bits decide whether stored keys
 * can be read or new ones protected.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/Exception.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "host/RestServices.h"
#include "platform/IniFile.h"
#include "platform/SecretProtector.h"
#include "tests/fakes/BytesRead.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

class RestServicesTest : public ::testing::Test {
protected:
    // Recomputed on each call from the temp folder, so every helper and test uses one location
    // under the Quarvel3 folder.
    std::filesystem::path File() const { return ServicesFileName(temp.Path() / "Quarvel3"); }
    void WriteRaw(const std::string& text) {
        // The parent folder must exist before writing, because the staged text stands in for a
        // file that was already there.
        std::filesystem::create_directories(File().parent_path());
        WriteFileAtomic(File(), text);
    }
    std::string Raw() const { return ReadFileBytes(File()); }
    // Compares only these four fields, so ApiKeyProblem and any other members of the entry are not
    // part of the check.
    void ExpectOnlyEntry(const TRestServiceEntry& expected) const {
        const auto entries = LoadRestServices(File());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Name, expected.Name);
        EXPECT_EQ(entries[0].URL, expected.URL);
        EXPECT_EQ(entries[0].ApiKey, expected.ApiKey);
        EXPECT_EQ(entries[0].LastUser, expected.LastUser);
    }
    bool Save(const std::string& name, const std::string& url, const std::string& key = "",
              const std::string& user = "") {
        // The outcome text lands in the fixture's message member, which the tests read right after
        // each call.
        return SaveRestService(File(), TRestServiceEntry{name, url, key, user}, message);
    }
    fakes::TTempFolder temp;
    std::string message;
};

}  // namespace

TEST(RestServiceEntry, CaptionAndKey) {
    // A name of only spaces counts as empty, and the caption then falls back to the bare URL.
    EXPECT_EQ((TRestServiceEntry{"Schulung", "srv:9002", "", ""}).Caption(), "Schulung (srv:9002)");
    EXPECT_EQ((TRestServiceEntry{"  ", "srv:9002", "", ""}).Caption(), "srv:9002");
    EXPECT_EQ(NormalizeServiceURL(" HTTP://Server:9002// "), "http://server:9002");
    EXPECT_EQ((TRestServiceEntry{"", "http://server:9002", "", ""}).ConnectionKey(),
              (TRestServiceEntry{"", "HTTP://Server:9002/", "", ""}).ConnectionKey());
    EXPECT_NE(NormalizeServiceURL("server:9002"), NormalizeServiceURL("http://server:9002"));
}

TEST_F(RestServicesTest, SaveLoadRoundTripWithAProtectedKey) {
    EXPECT_TRUE(LoadRestServices(File()).empty());  // no file yet
    // The padding shows where trimming happens: the message and file keep the name as given, the
    // file trims the URL, and loading trims the name and user too.
    ASSERT_TRUE(Save(" Schulung ", " http://srv:9002 ", " k-1 ", " anna "));
    EXPECT_EQ(message, "Verbindung \" Schulung \" als Service1 angelegt.");

    const std::string raw = Raw();
    // The file uses CRLF line ends, and the stored key begins with the protector's prefix instead
    // of the clear text.
    EXPECT_TRUE(raw.starts_with("\xEF\xBB\xBF[Service1]\r\nName= Schulung \r\nURL=http://srv:9002\r\nApiKey=" +
                                std::string(TSecretProtector::kPrefix)));
    EXPECT_EQ(raw.find("k-1"), std::string::npos);
    // Both file and folder must be owner-only: 0600 for the file, 0700 for its folder.
    struct stat st{};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(File().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ExpectOnlyEntry({"Schulung", "http://srv:9002", "k-1", "anna"});
}

TEST_F(RestServicesTest, ClearKeysOfOlderFilesAndOtherSectionsStay) {
    // LF line ends, lower-case section and key names, an unnumbered section and a section with an
    // empty URL test how tolerant the reader is.
    WriteRaw("[Allgemein]\nFarbe=blau\n[service7]\nURL=\n[ServiceAlt]\nURL= srv:1 \nApiKey= alt-klar \n"
             "[Service1]\nname=\nurl=http://b:2/\n");
    const auto entries = LoadRestServices(File());
    ASSERT_EQ(entries.size(), 2u);
    // Entries come back in file order, so ServiceAlt is first; its missing name falls back to the
    // URL, and a clear-text key is taken as written, trimmed.
    EXPECT_EQ(entries[0].URL, "srv:1");
    EXPECT_EQ(entries[0].Name, "srv:1");
    EXPECT_EQ(entries[0].ApiKey, "alt-klar");
    // The caption uses the URL as stored, trailing slash included, not its normalized form.
    EXPECT_EQ(entries[1].Caption(), "http://b:2/");

    ASSERT_TRUE(Save("Neu", "http://c:3"));
    EXPECT_EQ(message, "Verbindung \"Neu\" als Service2 angelegt.");  // Service7 stays taken, even without URL
    const TIniFile ini = TIniFile::Parse(Raw());
    // Rewriting the file keeps unrelated sections and the URL-less service7 section.
    EXPECT_EQ(ini.ReadString("Allgemein", "Farbe"), "blau");
    EXPECT_TRUE(ini.SectionExists("service7"));
}

TEST_F(RestServicesTest, OtherSectionsStayLineForLine) {
    // Comments, a line without '=', spaced keys and a duplicate key must survive two saves and a
    // delete byte for byte.
    const std::string other = "[Andere]\r\n; Kommentar\r\nnur Text\r\n  Farbe = blau \r\na=1\r\na=2\r\n";
    WriteRaw(other + "[Service1]\r\n# alt\r\nURL=http://a\r\n");
    ASSERT_TRUE(Save("Eins", "http://a"));
    ASSERT_TRUE(Save("Zwei", "http://b"));
    EXPECT_NE(Raw().find(other), std::string::npos) << Raw();
    const TIniFile ini = TIniFile::Parse(Raw());
    EXPECT_EQ(ini.ReadString("Andere", "a"), "1");
    // A lookup returns the first of the duplicate keys, and the value keeps its inner spaces.
    EXPECT_EQ(ini.ReadString("Andere", "Farbe"), " blau ");
    ASSERT_TRUE(DeleteRestService(File(), "http://a", message));
    EXPECT_NE(Raw().find(other), std::string::npos) << Raw();
}

TEST_F(RestServicesTest, NumberingTakesTheLowestFreeNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[Service1]\nURL=a\n[Service3]\nURL=b\n", "Service2"},
        {"[Service1]\nURL=a\n[ServiceX]\nURL=b\n", "Service2"},
        {"[Service2]\nURL=a\n", "Service1"},
        {"", "Service1"},
    };
    for (const auto& [file, section] : cases) {
        // Each case rewrites the whole file, so saves from earlier cases do not count toward the
        // numbering.
        WriteRaw(file);
        ASSERT_TRUE(Save("N", "http://neu"));
        EXPECT_EQ(message, "Verbindung \"N\" als " + section + " angelegt.") << file;
    }
}

TEST_F(RestServicesTest, SavingTheSameConnectionUpdatesIt) {
    WriteRaw("[Service1]\nName=Alt\nURL=http://Server:9002/\nApiKey=x\nLastUser=bob\nExtra=bleibt\n");
    ASSERT_TRUE(Save("Neu", "HTTP://server:9002", "", "anna"));
    EXPECT_EQ(message, "Verbindung \"Neu\" (Service1) aktualisiert.");
    const TIniFile ini = TIniFile::Parse(Raw());
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"Service1"});
    EXPECT_EQ(ini.ReadString("Service1", "URL"), "HTTP://server:9002");
    EXPECT_EQ(ini.ReadString("Service1", "ApiKey"), "");
    EXPECT_EQ(ini.ReadString("Service1", "Extra"), "bleibt");
}

TEST_F(RestServicesTest, ControlCharactersCannotInjectLines) {
    ASSERT_TRUE(Save("Böse\r\n[Service9]\r\nURL=http://evil", "http://gut\nURL=http://evil", "k\r\n", "a\tb"));
    // CR, LF and tab each become a space, so a value stays on one line: "Böse\r\n[Service9]" turns
    // into "Böse  [Service9]" with two spaces, and "k\r\n" ends as "k" after trimming.
    ExpectOnlyEntry({"Böse  [Service9]  URL=http://evil", "http://gut URL=http://evil", "k", "a b"});
}

TEST_F(RestServicesTest, Delete) {
    // With no file at all, deleting fails with its own message rather than a not-found one.
    EXPECT_FALSE(DeleteRestService(File(), "http://a", message));
    EXPECT_EQ(message, "Keine gespeicherten Verbindungen vorhanden.");
    WriteRaw("[Service1]\nName=Eins\nURL=http://a\n[Service2]\nName=Zwei\nURL=http://A/\n");
    EXPECT_TRUE(DeleteRestService(File(), "http://a/", message));
    EXPECT_EQ(message, "Verbindung entfernt: http://a/");
    auto entries = LoadRestServices(File());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "Zwei");
    const std::string before = Raw();
    EXPECT_FALSE(DeleteRestService(File(), "http://b", message));
    EXPECT_EQ(message, "Verbindung nicht gefunden: http://b");
    // A failed delete must leave the file's bytes unchanged.
    EXPECT_EQ(Raw(), before);
}

TEST_F(RestServicesTest, RefusalsAndFileErrorsBecomeMessages) {
    // A blank URL is refused before any folder or file is created.
    EXPECT_FALSE(Save("X", "   "));
    EXPECT_EQ(message, "Keine Service-URL angegeben.");
    EXPECT_FALSE(std::filesystem::exists(File()));
    // The settings "folder" is a file: the error's own message comes back.
    std::filesystem::create_directories(temp.Path());
    // A file at the folder's path makes creating the folder fail, and that error's text becomes
    // the message.
    WriteFileAtomic(temp.Path() / "Quarvel3", "kein Ordner");
    EXPECT_FALSE(Save("X", "http://a"));
    EXPECT_FALSE(message.empty());
}

// A named pipe in the file's place (nobody writes to it) or a file of 100 MB:
// loading says so at once without waiting or reading it, and neither saving
// nor deleting touches it.
TEST_F(RestServicesTest, APipeOrAHugeFileInItsPlaceIsRefusedNotWaitedOnOrRead) {
    std::filesystem::create_directories(File().parent_path());
    // No process opens the pipe for writing, so the test would hang if loading opened it for
    // reading.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    try {
        LoadRestServices(File());
        ADD_FAILURE() << "keine Ausnahme";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("services.ini ist keine gewöhnliche Datei"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Save("X", "http://a"));
    EXPECT_NE(message.find("keine gewöhnliche Datei"), std::string::npos) << message;
    EXPECT_FALSE(DeleteRestService(File(), "http://a", message));
    EXPECT_NE(message.find("keine gewöhnliche Datei"), std::string::npos) << message;
    // The path is still a pipe afterwards, so the failed save did not replace it with a regular
    // file.
    EXPECT_EQ(std::filesystem::status(File()).type(), std::filesystem::file_type::fifo);

    std::filesystem::remove(File());
    WriteFileAtomic(File(), "");
    // Resizing creates the 100 MB without writing data, which keeps the test fast.
    std::filesystem::resize_file(File(), 100ull * 1024 * 1024);  // sparse: nothing written
    const std::uint64_t before = fakes::BytesReadSoFar();
    EXPECT_THROW(LoadRestServices(File()), EFileError);
    EXPECT_FALSE(Save("X", "http://a"));
    EXPECT_NE(message.find("zu groß"), std::string::npos) << message;
    // The read counter may grow by less than 64 KiB, so the size check has to come before any
    // reading.
    EXPECT_LT(fakes::BytesReadSoFar() - before, 65536u);
    EXPECT_EQ(std::filesystem::file_size(File()), 100ull * 1024 * 1024);
}

TEST_F(RestServicesTest, AKeyTheKeyFileCannotOpenStaysInTheFileUntilANewOneIsGiven) {
    ASSERT_TRUE(Save("Schulung", "http://srv:9002", "k-1", "anna"));
    const std::string stored = TIniFile::Parse(Raw()).ReadString("Service1", "ApiKey");
    const auto keyFile = File().parent_path() / std::string(TSecretProtector::kKeyFileName);
    // Mode 0644 makes the key file unusable; the problem text then points to chmod 600.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);

    auto entries = LoadRestServices(File());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ApiKey, "");
    EXPECT_NE(entries[0].ApiKeyProblem.find("chmod 600"), std::string::npos) << entries[0].ApiKeyProblem;

    // Saved again as read (another login name): the key the user never saw stays.
    entries[0].LastUser = "bert";
    std::string keyProblem;
    // The optional out parameter takes the key problem; it stays empty here because no new key was
    // given.
    ASSERT_TRUE(SaveRestService(File(), entries[0], message, &keyProblem)) << message;
    EXPECT_TRUE(keyProblem.empty());
    EXPECT_EQ(TIniFile::Parse(Raw()).ReadString("Service1", "ApiKey"), stored);
    EXPECT_EQ(TIniFile::Parse(Raw()).ReadString("Service1", "LastUser"), "bert");
    // So does an entry that does not know (the stored text is unreadable now).
    ASSERT_TRUE(Save("Schulung", "http://srv:9002", "", "carl"));
    EXPECT_EQ(TIniFile::Parse(Raw()).ReadString("Service1", "ApiKey"), stored);

    // A new key cannot be protected with that key file: the rest is saved, the
    // old text stays, and why comes back.
    entries[0].ApiKey = "k-2";
    entries[0].LastUser = "dora";
    ASSERT_TRUE(SaveRestService(File(), entries[0], message, &keyProblem));
    EXPECT_NE(keyProblem.find("chmod 600"), std::string::npos) << keyProblem;
    EXPECT_EQ(TIniFile::Parse(Raw()).ReadString("Service1", "ApiKey"), stored);
    EXPECT_EQ(TIniFile::Parse(Raw()).ReadString("Service1", "LastUser"), "dora");
    EXPECT_EQ(Raw().find("k-2"), std::string::npos);
    // Without a place for the reason it follows the message.
    ASSERT_TRUE(Save("Schulung", "http://srv:9002", "k-3", "erik"));
    // Without the out parameter, the reason is appended to the message instead.
    EXPECT_NE(message.find("Der ApiKey wurde nicht gespeichert: Schlüsseldatei"), std::string::npos) << message;

    // Mended, the old key is there again, and an emptied field now empties it.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    // Once the mode is mended, k-1 reads back, so none of the saves above changed the stored text.
    ExpectOnlyEntry({"Schulung", "http://srv:9002", "k-1", "erik"});
    ASSERT_TRUE(Save("Schulung", "http://srv:9002", "", "erik"));
    ExpectOnlyEntry({"Schulung", "http://srv:9002", "", "erik"});
}

TEST_F(RestServicesTest, DamagedKeysAreReportedAndWrittenBackAsTheyStood) {
    // Stored keys damaged at random (fixed seed), one of them 1 MB long: each is
    // read or reported, never a crash, and saving the entry as read keeps its text.
    ASSERT_TRUE(Save("Eins", "http://h0", "k-1", "anna"));
    const std::string good = TIniFile::Parse(Raw()).ReadString("Service1", "ApiKey");
    // A fixed seed makes every round repeat identically; next returns the upper bits of a linear
    // congruential state.
    std::uint64_t state = 4711;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33);
    };
    const std::string pieces[] = {"QV3ENC1:", "=", "!!", "\xC3", "A", "QV3ENC1:QV3ENC1:", "+/", " "};
    for (int round = 0; round < 30; ++round) {
        std::string text = "[Fremd]\r\nX=1\r\n";
        std::vector<std::string> keys;
        for (int i = 0; i < 6; ++i) {
            std::string key = good;
            // Zero to three edits per key, each either inserting a piece or erasing up to five
            // characters; at may equal the size, so inserts can append.
            for (int k = 0, n = static_cast<int>(next() % 4); k < n; ++k) {
                const std::size_t at = next() % (key.size() + 1);
                if (next() % 2) key.insert(at, pieces[next() % 8]);
                else key.erase(at, next() % 6);
            }
            // A single 1 MB key in one round tests that a long stored value is read or reported
            // without failing.
            if (round == 7 && i == 3) key = "QV3ENC1:" + std::string(1u << 20, 'A');
            // The expected text is trimmed because a key written back comes out without
            // surrounding spaces.
            keys.push_back(Trimmed(key));
            text += "[Service" + std::to_string(i + 1) + "]\r\nName=N" + std::to_string(i) + "\r\nURL=http://h" +
                    std::to_string(i) + "\r\nApiKey=" + key + "\r\nLastUser=u\r\n";
        }
        WriteRaw(text);
        const auto entries = LoadRestServices(File());
        ASSERT_EQ(entries.size(), 6u);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            TRestServiceEntry entry = entries[i];
            // An entry may hold a key or report a problem, never both.
            EXPECT_TRUE(entry.ApiKeyProblem.empty() || entry.ApiKey.empty()) << round << "/" << i;
            entry.LastUser = "neu";
            ASSERT_TRUE(SaveRestService(File(), entry, message)) << message;
            const std::string stored = TIniFile::Parse(Raw()).ReadString("Service" + std::to_string(i + 1), "ApiKey");
            // Only unreadable keys are compared, since they must be written back exactly as they
            // stood.
            if (!entry.ApiKeyProblem.empty()) {
                EXPECT_EQ(stored, keys[i]) << round << "/" << i;
            }
        }
    }
}
