// The archive keeper against a real second process that holds archiv.db
// locked: its callers never wait, turns wait in order, the close is bounded
// and keeps what waits beside the archive, the next start adds it first.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/TextFile.h"
#include "conversation/ArchiveKeeper.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

TArchiveEntry Turn(const std::string& question) {
    TArchiveEntry e;
    e.Zeit = std::chrono::system_clock::from_time_t(1765548000);
    e.Frage = question;
    e.Antwort = "Antwort auf " + question;
    e.Datenbank = "Demo";
    return e;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The rows as an independent reader sees them (the sqlite3 program), oldest first.
std::vector<std::string> Rows(const fs::path& file) {
    const std::string command = "sqlite3 '" + file.string() + "' 'SELECT frage FROM archiv ORDER BY id'";
    std::vector<std::string> rows;
    FILE* out = ::popen(command.c_str(), "r");
    char line[4096];
    while (out && std::fgets(line, sizeof line, out)) {
        std::string row(line);
        if (!row.empty() && row.back() == '\n') row.pop_back();
        rows.push_back(row);
    }
    if (out) ::pclose(out);
    return rows;
}

struct TKeeperRig {
    fakes::TTempFolder Tmp;
    std::mutex Mutex;
    std::vector<std::string> Log;

    fs::path File() const { return Tmp.Path() / "Quarvel3" / "archiv.db"; }
    fs::path WaitingFile() const { return Tmp.Path() / "Quarvel3" / "archiv-wartend.json"; }

    std::unique_ptr<TArchiveKeeper> Keeper() {
        auto keeper = std::make_unique<TArchiveKeeper>(
            File(),
            [this](const std::string& line) {
                const std::lock_guard lock(Mutex);
                Log.push_back(line);
            },
            [] {});
        keeper->Start();
        return keeper;
    }
    void Seed(const std::vector<std::string>& questions) {
        TChatArchive archive(File());
        archive.Open();
        for (const std::string& q : questions) archive.Add(Turn(q));
    }
    bool Logged(const std::string& start) {
        const std::lock_guard lock(Mutex);
        return std::any_of(Log.begin(), Log.end(), [&](const std::string& l) { return l.starts_with(start); });
    }
    // A start adds every turn that waits: the rows end as given and the waiting file is gone.
    void ExpectAStartArchives(const std::vector<std::string>& rows) {
        auto keeper = Keeper();
        ASSERT_TRUE(keeper->WaitIdle(20000));
        EXPECT_EQ(Rows(File()), rows);
        EXPECT_FALSE(fs::exists(WaitingFile()));
    }
    // A close under the lock: one turn waits and goes to the waiting file.
    void CloseWithWaiting(const std::vector<std::string>& questions) {
        Seed({"Alt"});
        fakes::TSqliteLockHolder lock(File());
        ASSERT_TRUE(lock.Held());
        auto keeper = Keeper();
        for (const std::string& q : questions) keeper->Add(Turn(q));
        const auto start = Clock::now();
        ASSERT_EQ(keeper->Flush(start + std::chrono::milliseconds(300)), questions.size());
        FlushMs = MsSince(start);
    }
    long long FlushMs = 0;
};

struct TKeeperCase {
    const char* Name;
    std::function<void(TKeeperRig& rig)> Run;
};

const TKeeperCase kCases[] = {
    {"AddWhileLocked",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(10000));
         fakes::TSqliteLockHolder lock(rig.File(), "IMMEDIATE");
         ASSERT_TRUE(lock.Held());
         const auto start = Clock::now();
         keeper->Add(Turn("Eins"));
         keeper->Add(Turn("Zwei"));
         EXPECT_LT(MsSince(start), 50);  // the caller never waits for the lock
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(keeper->Waiting(), 2u);
         EXPECT_EQ(keeper->Reason(), "Die Archivdatei „archiv.db“ ist von einem anderen Programm gesperrt.");
         EXPECT_EQ(Rows(rig.File()).size(), 1u);
     }},
    {"TheLockEnding",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(10000));
         {
             fakes::TSqliteLockHolder lock(rig.File());
             ASSERT_TRUE(lock.Held());
             keeper->Add(Turn("Eins"));
             ASSERT_TRUE(keeper->WaitIdle(20000));
             EXPECT_EQ(keeper->Waiting(), 1u);
         }
         keeper->Add(Turn("Zwei"));  // the next turn takes the one that waits along
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(keeper->Waiting(), 0u);
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Eins", "Zwei"}));
         EXPECT_TRUE(rig.Logged("Archiv: 1 zurückgehaltener Eintrag nachgetragen."));
     }},
    {"CloseWhileLocked",
     [](TKeeperRig& rig) {
         rig.CloseWithWaiting({"Eins", "Zwei"});
         EXPECT_LT(rig.FlushMs, 1000);  // the deadline, not SQLite's busy time
         struct stat st {};
         ASSERT_EQ(::stat(rig.WaitingFile().c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0600u);
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt"}));
         EXPECT_TRUE(rig.Logged("Archiv: 2 Einträge warten auf das Archiv; sie sind in „archiv-wartend.json“"));
         // Nothing of a temporary file is left beside it.
         for (const auto& entry : fs::directory_iterator(rig.File().parent_path()))
             EXPECT_TRUE(entry.path().filename() == "archiv.db" || entry.path() == rig.WaitingFile() ||
                         entry.path().filename() == "sperre-gehalten")
                 << entry.path();
     }},
    {"TwoCopiesCloseWhileLocked",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         auto first = rig.Keeper();
         auto second = rig.Keeper();
         // Both have looked for a last run's file (there was none) and met the lock.
         for (int i = 0; i < 500 && (first->State() == TArchiveState::asOpening ||
                                     second->State() == TArchiveState::asOpening); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
         first->Add(Turn("Eins"));
         second->Add(Turn("Zwei"));
         EXPECT_EQ(first->Flush(Clock::now() + std::chrono::milliseconds(300)), 1u);
         // The copy closed last keeps the other's turn as well.
         EXPECT_EQ(second->Flush(Clock::now() + std::chrono::milliseconds(300)), 2u);
         first.reset();
         second.reset();
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Eins", "Zwei"});
     }},
    {"TheNextStart",
     [](TKeeperRig& rig) {
         rig.CloseWithWaiting({"Eins", "Zwei"});
         auto keeper = rig.Keeper();
         keeper->Add(Turn("Drei"));  // this run's turn comes after the last run's
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Eins", "Zwei", "Drei"}));
         EXPECT_FALSE(fs::exists(rig.WaitingFile()));
     }},
    {"ALockAtTheStart",
     [](TKeeperRig& rig) {
         rig.CloseWithWaiting({"Eins"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         auto keeper = rig.Keeper();
         EXPECT_EQ(keeper->State(), TArchiveState::asOpening);
         keeper->Add(Turn("Zwei"));
         // Closed again while the lock still holds: both are kept, in order.
         EXPECT_EQ(keeper->Flush(Clock::now() + std::chrono::milliseconds(300)), 2u);
         keeper.reset();
         lock.Release();
         keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Eins", "Zwei"}));
         EXPECT_FALSE(fs::exists(rig.WaitingFile()));
     }},
    {"ADamagedWaitingFile",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         WriteFileAtomic(rig.WaitingFile(), "{\"eintraege\": [{\"frage\": \"halb", TFileAccess::Private);
         const std::string before = ReadFileBytes(rig.File());
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(keeper->Waiting(), 0u);
         EXPECT_TRUE(rig.Logged("Archiv: Die Datei der wartenden Einträge „archiv-wartend.json“ ist beschädigt (sie "
                                "enthält keine lesbare Liste von Einträgen); sie wurde als „archiv-wartend.json.defekt“ "
                                "beiseitegelegt, das Archiv bleibt unverändert."));
         EXPECT_FALSE(fs::exists(rig.WaitingFile()));
         EXPECT_EQ(ReadFileBytes(rig.WaitingFile().string() + ".defekt"),
                   "{\"eintraege\": [{\"frage\": \"halb");
         keeper.reset();
         EXPECT_EQ(ReadFileBytes(rig.File()), before);  // archiv.db untouched
     }},
    {"ACopyKilledWhileItsTurnWaits",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         // Another copy of the program queues a turn under the lock and is
         // killed before any close: told through the pipe once its turn waits.
         int ready[2];
         ASSERT_EQ(::pipe(ready), 0);
         const pid_t child = ::fork();
         ASSERT_GE(child, 0);
         if (child == 0) {
             ::close(ready[0]);
             auto keeper = rig.Keeper();
             keeper->Add(Turn("Eins"));
             for (int i = 0; i < 2000; ++i) {
                 if (fs::exists(rig.WaitingFile()) &&
                     ReadFileBytes(rig.WaitingFile()).find("Eins") != std::string::npos) {
                     (void)!::write(ready[1], "w", 1);
                     for (;;) ::pause();
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             ::_exit(3);
         }
         ::close(ready[1]);
         char told = 0;
         const bool waits = ::read(ready[0], &told, 1) == 1;
         ::close(ready[0]);
         // A copy that starts while the other still runs leaves its turn alone.
         if (waits) {
             auto second = rig.Keeper();
             ASSERT_TRUE(second->WaitIdle(20000));
             EXPECT_EQ(second->Waiting(), 0u);
             second->Add(Turn("Zwei"));
             ASSERT_TRUE(second->WaitIdle(20000));
             EXPECT_EQ(second->Waiting(), 1u);
         }
         ::kill(child, SIGKILL);
         int status = 0;
         ::waitpid(child, &status, 0);
         ASSERT_TRUE(waits) << "the waiting file never held the turn of the running copy";
         lock.Release();
         // The next start: the killed copy's turn and the other copy's, once each.
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(keeper->Waiting(), 0u);
         std::vector<std::string> rows = Rows(rig.File());
         ASSERT_EQ(rows.size(), 3u);
         EXPECT_EQ(rows[0], "Alt");
         std::sort(rows.begin() + 1, rows.end());
         EXPECT_EQ(rows, (std::vector<std::string>{"Alt", "Eins", "Zwei"}));
         EXPECT_FALSE(fs::exists(rig.WaitingFile()));
         keeper.reset();
         // No mark of a copy is left behind.
         for (const auto& entry : fs::directory_iterator(rig.File().parent_path()))
             EXPECT_FALSE(entry.path().extension() == ".kopie") << entry.path();
     }},
    {"ATurnStoredJustBeforeItsCopyDied",
     [](TKeeperRig& rig) {
         // The copy stored its turn and was killed before it took it out of
         // the waiting file: the next start finds it in the archive already.
         rig.Seed({"Alt", "Eins"});
         const std::string zeit = FormatLocalDateTime(Turn("Eins").Zeit);
         WriteFileAtomic(rig.WaitingFile(),
                         "{\"eintraege\": [{\"zeit\": \"" + zeit +
                             "\", \"frage\": \"Eins\", \"antwort\": \"Antwort auf Eins\", \"datenbank\": "
                             "\"Demo\", \"kopie\": \"00c0ffee00c0ffee\"}, {\"zeit\": \"" +
                             zeit + "\", \"frage\": \"Zwei\", \"kopie\": \"00c0ffee00c0ffee\"}]}",
                         TFileAccess::Private);
         rig.ExpectAStartArchives({"Alt", "Eins", "Zwei"});
     }},
    {"AnOldFileWithoutCopies",
     [](TKeeperRig& rig) {
         // As the program wrote it before turns were tagged with their copy.
         rig.Seed({"Alt"});
         WriteFileAtomic(rig.WaitingFile(),
                         "{\"eintraege\": [{\"zeit\": \"2025-12-12 15:00:00\", \"frage\": \"Eins\"}, "
                         "{\"zeit\": \"2025-12-12 15:01:00\", \"frage\": \"Zwei\", \"dauer_ms\": 5}]}",
                         TFileAccess::Private);
         rig.ExpectAStartArchives({"Alt", "Eins", "Zwei"});
         EXPECT_TRUE(rig.Logged("Archiv: 2 Einträge aus „archiv-wartend.json“ warten auf das Archiv."));
     }},
    {"OneTurnInTheLogLines",
     [](TKeeperRig& rig) {
         rig.CloseWithWaiting({"Eins"});
         EXPECT_TRUE(rig.Logged("Archiv: 1 Eintrag wartet auf das Archiv; er ist in „archiv-wartend.json“ "
                                "aufbewahrt und wird beim nächsten Start nachgetragen."));
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_TRUE(rig.Logged("Archiv: 1 Eintrag aus „archiv-wartend.json“ wartet auf das Archiv."));
         EXPECT_TRUE(rig.Logged("Archiv: 1 zurückgehaltener Eintrag nachgetragen."));
         const std::lock_guard lock(rig.Mutex);
         for (const std::string& line : rig.Log)
             if (!line.starts_with("Archiv geöffnet:")) {
                 EXPECT_EQ(line.find("1 Einträge"), std::string::npos) << line;
             }
     }},
};

class ArchiveKeeper : public ::testing::TestWithParam<TKeeperCase> {};

}  // namespace

TEST_P(ArchiveKeeper, UnderAnotherProgramsLock) {
    TKeeperRig rig;
    GetParam().Run(rig);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveKeeper, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TKeeperCase>& info) { return std::string(info.param.Name); });
