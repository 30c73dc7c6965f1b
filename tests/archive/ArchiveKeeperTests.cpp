// The archive keeper and its journal against a real second process that holds
// archiv.db locked and another that holds the folder's lock: its callers never
// wait, turns wait in order, the close is bounded and keeps what waits beside
// the archive, the next start adds it first; copies killed at chosen moments
// lose nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "common/OutputFile.h"
#include "common/TextFile.h"
#include "archive/ArchiveKeeper.h"
#include "tests/fakes/FolderLockHolder.h"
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
std::vector<std::string> Rows(const fs::path& file, const char* column = "frage") {
    const std::string command =
        "sqlite3 '" + file.string() + "' 'SELECT " + column + " FROM archiv ORDER BY id'";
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
    // The shared waiting file of earlier versions.
    fs::path WaitingFile() const { return Tmp.Path() / "Quarvel3" / "archiv-wartend.json"; }
    // Every file of waiting turns beside the archive (journals and the shared one).
    std::vector<fs::path> WaitingFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(File().parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("archiv-wartend") && name.ends_with(".json")) files.push_back(entry.path());
        }
        return files;
    }
    // Some file of waiting turns holds this text.
    bool Kept(const std::string& text) const {
        for (const fs::path& file : WaitingFiles())
            if (ReadFileBytes(file).find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<TArchiveKeeper> Keeper(TOpenFunction openMark = {}) {
        auto keeper = std::make_unique<TArchiveKeeper>(
            File(),
            [this](const std::string& line) {
                const std::lock_guard lock(Mutex);
                Log.push_back(line);
            },
            [] {}, 0, std::move(openMark));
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
    void ExpectAStartArchives(const std::vector<std::string>& rows, int maxMs = 20000) {
        auto keeper = Keeper();
        ASSERT_TRUE(keeper->WaitIdle(maxMs));
        EXPECT_EQ(Rows(File()), rows);
        EXPECT_TRUE(WaitingFiles().empty());
    }
    // A close under the lock: one turn waits and goes to the waiting file.
    void CloseWithWaiting(const std::vector<std::string>& questions) {
        Seed({"Alt"});
        fakes::TSqliteLockHolder lock(File());
        ASSERT_TRUE(lock.Held());
        auto keeper = Keeper();
        // In the journal before the close: what the close is asked is what waits, not how
        // fast a busy disk syncs.
        for (const std::string& q : questions) ASSERT_TRUE(keeper->AddWritten(Turn(q), Clock::now() + std::chrono::seconds(20)));
        const auto start = Clock::now();
        ASSERT_EQ(keeper->Flush(start + std::chrono::milliseconds(300)), questions.size());
        FlushMs = MsSince(start);
        Journal = keeper->WaitingFile().Path();
        keeper.reset();
        ASSERT_TRUE(WaitUntilNoCopyIsMarked());
    }
    // A copy is gone once its mark is: a sync that a busy disk still holds keeps the mark
    // (nobody takes over a file that may still be written), and a start that a test means
    // to meet a gone copy must not meet a running one.
    bool WaitUntilNoCopyIsMarked() {
        const auto marked = [this] {
            for (const auto& entry : fs::directory_iterator(File().parent_path()))
                if (entry.path().extension() == ".kopie") return true;
            return false;
        };
        for (int i = 0; i < 20000 && marked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !marked();
    }
    long long FlushMs = 0;
    fs::path Journal;
    std::size_t LinesStarting(const std::string& start) {
        const std::lock_guard lock(Mutex);
        return std::count_if(Log.begin(), Log.end(), [&](const std::string& l) { return l.starts_with(start); });
    }
};

// A waiting file of an earlier version with these entries (JSON objects as text).
void WriteShared(const fs::path& file, const std::vector<std::string>& entries) {
    std::string text = "{\"eintraege\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
    WriteFileAtomic(file, text + "]}", TFileAccess::Private);
}

std::string SharedEntry(const std::string& zeit, const std::string& question, const std::string& more = {}) {
    return "{\"zeit\": \"" + zeit + "\", \"frage\": \"" + question + "\"" + more + "}";
}

// Another copy of the program in a forked child: body runs there, and the
// copy kills itself (-9) the moment body has returned, so the moment does not
// depend on how soon another process is scheduled. What the child tells (one
// letter each) comes back through a pipe.
std::string KillCopy(const std::function<void(const std::function<void(char)>& tell)>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        body([&](char c) { (void)!::write(pipeFds[1], &c, 1); });
        ::raise(SIGKILL);
    }
    ::close(pipeFds[1]);
    std::string told;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1) told.push_back(c);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) told += "(ended by itself)";
    return told;
}

// Waits for a moment the test can see (a file written, a state reached),
// never for a time: however loaded the machine, the wait ends there. The
// bound only keeps a broken run from hanging; false when it was reached.
bool WaitUntil(const std::function<bool()>& reached, int maxMs = 20000) {
    for (int i = 0; i < maxMs && !reached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reached();
}

// The moment a copy is killed at: the file beside the archive holds the
// turn, as it does a write after the turn ends.
bool WaitUntilKept(TKeeperRig& rig, const std::string& text) {
    return WaitUntil([&] { return rig.Kept(text); });
}

// Files this process may write are at most this large from now on (a full
// disk, for this process only); writing more fails with EFBIG.
void LimitFileSize(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// fdatasync in the journal's place: held at a gate (a disk that a large
// write elsewhere keeps busy), or failing (EIO, a quota on NFS).
std::atomic<int> gSyncsStarted{0};
std::atomic<bool> gSyncGateOpen{true};
std::atomic<bool> gSyncFails{false};
int FakeSync(int fd) {
    ++gSyncsStarted;
    for (int i = 0; i < 60000 && !gSyncGateOpen.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (gSyncFails.load()) {
        errno = EIO;
        return -1;
    }
    return ::fdatasync(fd);
}
struct TFakeSync {
    TFakeSync() {
        gSyncsStarted = 0;
        gSyncGateOpen = true;
        gSyncFails = false;
        ReplaceSyncFileData(&FakeSync);
    }
    ~TFakeSync() {
        gSyncGateOpen = true;
        ReplaceSyncFileData(nullptr);
    }
};

// A keeper with the turn handed in, once the turn's sync has started and is held at the gate.
std::unique_ptr<TArchiveKeeper> AddWithTheSyncHeld(TKeeperRig& rig, const std::string& question) {
    auto keeper = rig.Keeper();
    gSyncGateOpen = false;
    keeper->Add(Turn(question));
    for (int i = 0; i < 20000 && gSyncsStarted.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return keeper;
}

// A journal as a copy that is gone left it (no mark beside it).
fs::path WriteGoneJournal(TKeeperRig& rig, const std::string& text) {
    const fs::path file = rig.File().parent_path() / "archiv-wartend-00c0ffee00c0ffee.json";
    WriteFileAtomic(file, text, TFileAccess::Private);
    return file;
}

// What may keep this copy from making its mark: another starting copy that
// removes its half-made file before it is locked and renamed, or a mark that
// cannot be written at all.
enum class TMarkTrouble { None, RemovedHalfMade, Refused };
std::atomic<TMarkTrouble> gMarkTrouble{TMarkTrouble::None};
int TroubledOpen(const char* path, int flags) {
    const bool making = std::string_view(path).ends_with(".kopie.neu");
    if (making && gMarkTrouble == TMarkTrouble::Refused) {
        errno = EACCES;
        return -1;
    }
    const int fd = ::open(path, flags, 0600);
    if (making && fd >= 0 && gMarkTrouble == TMarkTrouble::RemovedHalfMade) ::unlink(path);
    return fd;
}
struct TMarkTroubleWhile {
    explicit TMarkTroubleWhile(TMarkTrouble trouble) { gMarkTrouble = trouble; }
    ~TMarkTroubleWhile() { gMarkTrouble = TMarkTrouble::None; }
};

// A copy that cannot make its mark at the start takes nothing over (a copy
// that looks meanwhile would find it gone and take from it), opens the
// archive all the same, and takes the gone copy's journal over with a later
// turn of the same run once the mark is made: once.
void ExpectTheTakeOverLaterInTheRun(TKeeperRig& rig, TMarkTrouble trouble) {
    rig.Seed({"Alt"});
    const fs::path gone = WriteGoneJournal(
        rig, "{\"journal\":1}\n"
             "{\"nr\":1,\"zeit\":\"2025-12-12 15:00:00\",\"frage\":\"Verwaist\",\"kopie\":\"00c0ffee00c0ffee\"}\n");
    std::optional<TMarkTroubleWhile> troubled(std::in_place, trouble);
    auto keeper = rig.Keeper(&TroubledOpen);
    ASSERT_TRUE(keeper->WaitIdle(20000));
    const std::string notYet = "Archiv: Die wartenden Einträge anderer Läufe konnten noch nicht übernommen werden: ";
    EXPECT_TRUE(rig.Logged(notYet));
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_EQ(keeper->State(), TArchiveState::asOpen);
    keeper->Retry();
    ASSERT_TRUE(keeper->WaitIdle(20000));
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_EQ(rig.LinesStarting(notYet), 1u);  // said once
    EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt"}));
    // The mark can be made now: the next turn comes after the gone copy's.
    troubled.reset();
    keeper->Add(Turn("Neu"));
    ASSERT_TRUE(keeper->WaitIdle(20000));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Verwaist", "Neu"}));
    // Neither a later try nor the next start stores it again.
    keeper->Retry();
    ASSERT_TRUE(keeper->WaitIdle(20000));
    keeper.reset();
    rig.ExpectAStartArchives({"Alt", "Verwaist", "Neu"});
}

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
         ASSERT_EQ(::stat(rig.Journal.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0600u);
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt"}));
         EXPECT_TRUE(rig.Logged("Archiv: 2 Einträge warten auf das Archiv; sie sind in „" +
                                rig.Journal.filename().string() + "“"));
         // Nothing of a temporary file is left beside it, nor the copy's mark.
         for (const auto& entry : fs::directory_iterator(rig.File().parent_path()))
             EXPECT_TRUE(entry.path().filename() == "archiv.db" || entry.path() == rig.Journal ||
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
         ASSERT_TRUE(first->AddWritten(Turn("Eins"), Clock::now() + std::chrono::seconds(20)));
         ASSERT_TRUE(second->AddWritten(Turn("Zwei"), Clock::now() + std::chrono::seconds(20)));
         // Each keeps its own turn, neither waits for the other.
         EXPECT_EQ(first->Flush(Clock::now() + std::chrono::milliseconds(300)), 1u);
         EXPECT_EQ(second->Flush(Clock::now() + std::chrono::milliseconds(300)), 1u);
         first.reset();
         second.reset();
         ASSERT_TRUE(rig.WaitUntilNoCopyIsMarked());
         lock.Release();
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         // Once each; between two copies that ran side by side there is no order.
         std::vector<std::string> rows = Rows(rig.File());
         std::sort(rows.begin(), rows.end());
         EXPECT_EQ(rows, (std::vector<std::string>{"Alt", "Eins", "Zwei"}));
         EXPECT_TRUE(rig.WaitingFiles().empty());
     }},
    {"TheNextStart",
     [](TKeeperRig& rig) {
         rig.CloseWithWaiting({"Eins", "Zwei"});
         auto keeper = rig.Keeper();
         keeper->Add(Turn("Drei"));  // this run's turn comes after the last run's
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Eins", "Zwei", "Drei"}));
         EXPECT_TRUE(rig.WaitingFiles().empty());
     }},
    {"ALockAtTheStart",
     [](TKeeperRig& rig) {
         rig.CloseWithWaiting({"Eins"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         auto keeper = rig.Keeper();
         EXPECT_EQ(keeper->State(), TArchiveState::asOpening);
         ASSERT_TRUE(keeper->AddWritten(Turn("Zwei"), Clock::now() + std::chrono::seconds(20)));
         // The last run's turn is taken over first, however slowly the keeper's thread gets going.
         ASSERT_TRUE(WaitUntil([&] { return keeper->Waiting() == 2; }));
         // Closed again while the lock still holds: both are kept, in order.
         EXPECT_EQ(keeper->Flush(Clock::now() + std::chrono::milliseconds(300)), 2u);
         keeper.reset();
         ASSERT_TRUE(rig.WaitUntilNoCopyIsMarked());
         lock.Release();
         keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Eins", "Zwei"}));
         EXPECT_TRUE(rig.WaitingFiles().empty());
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
         EXPECT_TRUE(rig.WaitingFiles().empty());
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
             if (WaitUntilKept(rig, "Eins")) {
                 (void)!::write(ready[1], "w", 1);
                 for (;;) ::pause();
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
         EXPECT_TRUE(rig.WaitingFiles().empty());
         keeper.reset();
         // No mark of a copy is left behind.
         EXPECT_TRUE(rig.WaitUntilNoCopyIsMarked());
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
         const std::string journal = rig.Journal.filename().string();
         EXPECT_TRUE(rig.Logged("Archiv: 1 Eintrag wartet auf das Archiv; er ist in „" + journal +
                                "“ aufbewahrt und wird beim nächsten Start nachgetragen."));
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_TRUE(rig.Logged("Archiv: 1 Eintrag aus „" + journal + "“ wartet auf das Archiv."));
         EXPECT_TRUE(rig.Logged("Archiv: 1 zurückgehaltener Eintrag nachgetragen."));
         const std::lock_guard lock(rig.Mutex);
         for (const std::string& line : rig.Log)
             if (!line.starts_with("Archiv geöffnet:")) {
                 EXPECT_EQ(line.find("1 Einträge"), std::string::npos) << line;
             }
     }},
    {"ATurnAddedWhileADeleteWaits",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt", "Weg"});
         const std::string told = KillCopy(
             [&](const auto& tell) {
                 // Killed while it runs: its destructor (which would end every wait) never comes.
                 TArchiveKeeper* keeper = rig.Keeper().release();
                 keeper->WaitIdle(10000);
                 // Taken once the archive is open; the holder ends with the killed copy.
                 auto* lock = new fakes::TSqliteLockHolder(rig.File());
                 tell(lock->Held() ? 'h' : '-');
                 keeper->Delete({2});
                 // Its first try has met the lock: the delete waits for the next.
                 keeper->WaitIdle(20000);
                 tell(keeper->DeletesWaiting() == 1 && keeper->Reason() == keeper->LockedText() ? 'd' : '-');
                 keeper->Add(Turn("Neu"));
                 tell(WaitUntilKept(rig, "Neu") ? 'k' : '-');
             });
         EXPECT_EQ(told, "hdk");
         // The delete was in the killed copy's journal too: the next start does it.
         rig.ExpectAStartArchives({"Alt", "Neu"});
     }},
    {"ATurnAddedWhileTheOpenWaits",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         const std::string told = KillCopy(
             [&](const auto& tell) {
                 // Killed while it runs: its destructor (which would end every wait) never comes.
                 TArchiveKeeper* keeper = rig.Keeper().release();
                 // The start's round has ended with the archive still opening: the open waits beside for the lock.
                 tell(WaitUntil([&] { return keeper->Idle() && keeper->State() == TArchiveState::asOpening; }) ? 'o'
                                                                                                               : '-');
                 keeper->Add(Turn("Eins"));
                 tell(WaitUntilKept(rig, "Eins") ? 'k' : '-');
             });
         EXPECT_EQ(told, "ok");
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Eins"});
     }},
    {"AKillOnceATurnIsKept",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         const std::string told = KillCopy(
             [&](const auto& tell) {
                 // Killed while it runs: its destructor (which would end every wait) never comes.
                 TArchiveKeeper* keeper = rig.Keeper().release();
                 keeper->WaitIdle(10000);
                 auto* lock = new fakes::TSqliteLockHolder(rig.File());
                 tell(lock->Held() ? 'h' : '-');
                 keeper->Add(Turn("Eins"));
                 tell(WaitUntilKept(rig, "Eins") ? 'k' : '-');
             });
         EXPECT_EQ(told, "hk");
         rig.ExpectAStartArchives({"Alt", "Eins"});
     }},
    {"ACloseWithTheFolderLockHeld",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         // An earlier version's waiting file: taking it over needs the folder's lock.
         WriteShared(rig.WaitingFile(), {SharedEntry("2025-12-12 15:00:00", "Vorher")});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         // A copy stalled inside a rewrite holds the folder's lock (for 8 s here).
         fakes::TFolderLockHolder folder(rig.File().parent_path(), std::chrono::milliseconds(8000));
         ASSERT_TRUE(folder.Held());
         auto keeper = rig.Keeper();
         keeper->Add(Turn("Eins"));
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
         const auto start = Clock::now();
         EXPECT_EQ(keeper->Flush(start + std::chrono::milliseconds(3000)), 1u);
         EXPECT_LE(MsSince(start), 3000);
         keeper.reset();
         folder.Stop();
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Vorher", "Eins"});
     }},
    {"ADeleteUnderTheLock",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt", "Weg"});
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(10000));
         const std::string done = "Archiveintrag vom 12.12.2025 15:00 gelöscht.";
         {
             fakes::TSqliteLockHolder lock(rig.File(), "IMMEDIATE");
             ASSERT_TRUE(lock.Held());
             keeper->Delete({2}, done);
             ASSERT_TRUE(keeper->WaitIdle(20000));
             EXPECT_EQ(rig.LinesStarting(done), 0u);  // not done, not said
             EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Weg"}));
             EXPECT_EQ(keeper->DeletesWaiting(), 1u);
             EXPECT_EQ(keeper->Reason(), keeper->LockedText());
         }
         keeper->Retry();  // tried again with the turns that wait
         ASSERT_TRUE(keeper->WaitIdle(20000));
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt"}));
         EXPECT_EQ(rig.LinesStarting(done), 1u);
         EXPECT_EQ(rig.LinesStarting("Archiv: Einträge konnten noch nicht gelöscht werden"), 1u);
         EXPECT_EQ(keeper->DeletesWaiting(), 0u);
     }},
    {"AFullDisk",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         // While the journal cannot be written, the turn stays in memory, the
         // notice says what then happens, and a later try keeps it after all.
         const std::string kept = KillCopy(
             [&](const auto& tell) {
                 LimitFileSize(0);
                 // Killed while it runs: its destructor (which would end every wait) never comes.
                 TArchiveKeeper* keeper = rig.Keeper().release();
                 keeper->Add(Turn("Eins"));
                 keeper->WaitIdle(20000);
                 const std::string notice = keeper->NoticeText();
                 tell(keeper->Waiting() == 1 ? 'w' : '-');
                 tell(notice.find("Gelingt es bis zum Beenden nicht, gehen sie verloren.") != std::string::npos ? 'n'
                                                                                                              : '-');
                 tell(rig.Logged("Archiv: Die wartenden Einträge konnten nicht in „archiv-wartend-") ? 'l' : '-');
                 LimitFileSize(RLIM_INFINITY);
                 keeper->Retry();
                 keeper->WaitIdle(20000);
                 tell(rig.Kept("Eins") ? 'k' : '-');
             });
         EXPECT_EQ(kept, "wnlk");
         // A close while the disk stays full says the turn is lost, not kept.
         const std::string closed = KillCopy(
             [&](const auto& tell) {
                 LimitFileSize(0);
                 // Killed while it runs: its destructor (which would end every wait) never comes.
                 TArchiveKeeper* keeper = rig.Keeper().release();
                 keeper->Add(Turn("Zwei"));
                 keeper->WaitIdle(20000);
                 // The first copy's turn is still kept in its journal; this one's is lost.
                 tell(keeper->Flush(Clock::now() + std::chrono::milliseconds(500)) == 1 ? '1' : '-');
                 tell(rig.Logged("Archiv: 1 Eintrag konnte weder im Archiv gespeichert noch in „archiv-wartend-") ? 'l'
                                                                                                                  : '-');
             });
         EXPECT_EQ(closed, "1l");
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Eins"});
     }},
    {"ADamagedEntryAmongGoodOnes",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         WriteShared(rig.WaitingFile(), {SharedEntry("2025-12-12 15:00:00", "Eins"),
                                         SharedEntry("2025-12-12 15:01:00", "Kaputt", ", \"dauer_ms\": 1.5"),
                                         "{\"frage\": true}", SharedEntry("2025-12-12 15:02:00", "Zwei")});
         rig.ExpectAStartArchives({"Alt", "Eins", "Zwei"});
         EXPECT_TRUE(rig.Logged("Archiv: 2 Einträge in „archiv-wartend.json“ sind beschädigt (Eintrag 2: das Feld "
                                "„dauer_ms“ hat einen falschen Typ; Eintrag 3: keine Frage mit Zeit); sie wurden in "
                                "„archiv-wartend.json.defekt“ beiseitegelegt, die übrigen werden nachgetragen."));
         const std::string aside = ReadFileBytes(rig.WaitingFile().string() + ".defekt");
         EXPECT_NE(aside.find("Kaputt"), std::string::npos);
         EXPECT_NE(aside.find("{\"frage\": true}"), std::string::npos);
         EXPECT_EQ(aside.find("Eins"), std::string::npos);
     }},
    {"TwentyThousandTurnsOfOneSecond",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         std::vector<std::string> entries;
         std::vector<std::string> rows{"Alt"};
         for (int i = 1; i <= 20000; ++i) {
             entries.push_back(SharedEntry("2025-12-12 15:00:00", "Frage " + std::to_string(i)));
             rows.push_back("Frage " + std::to_string(i));
         }
         WriteShared(rig.WaitingFile(), entries);
         // Linear, so seconds even in a sanitizer build; read against each other
         // (as before) they took over 20 minutes.
         rig.ExpectAStartArchives(rows, 180000);
     }},
    {"ATurnNeverWaitsForAnEarlierSync",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         const TFakeSync sync;
         auto keeper = AddWithTheSyncHeld(rig, "Eins");
         ASSERT_GE(gSyncsStarted.load(), 1);  // the first turn's sync hangs on the busy disk
         EXPECT_TRUE(rig.Kept("Eins"));
         keeper->Add(Turn("Zwei"));
         WaitUntilKept(rig, "Zwei");
         // In the file while the sync of the turn before is still held.
         EXPECT_TRUE(rig.Kept("Zwei"));
         EXPECT_FALSE(gSyncGateOpen.load());
         gSyncGateOpen = true;
         EXPECT_TRUE(keeper->WaitJournalSynced(20000));
         EXPECT_EQ(keeper->Flush(Clock::now() + std::chrono::milliseconds(300)), 2u);
         keeper.reset();
         ASSERT_TRUE(rig.WaitUntilNoCopyIsMarked());
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Eins", "Zwei"});
     }},
    {"ACloseWhileASyncHangs",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         const TFakeSync sync;
         auto keeper = AddWithTheSyncHeld(rig, "Eins");
         ASSERT_GE(gSyncsStarted.load(), 1);
         // The sync never ends within the close: the close ends all the same,
         // the keeper with it, and the turn written before is kept.
         const auto start = Clock::now();
         EXPECT_EQ(keeper->Flush(start + std::chrono::milliseconds(300)), 1u);
         keeper.reset();
         EXPECT_LT(MsSince(start), 2000);
         EXPECT_TRUE(rig.Logged("Archiv: 1 Eintrag wartet auf das Archiv; er ist in „archiv-wartend-"));
         // The thread left inside the sync holds the copy's mark until it ends: nobody
         // takes over a file that may still be written.
         gSyncGateOpen = true;
         EXPECT_TRUE(rig.WaitUntilNoCopyIsMarked());
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Eins"});
     }},
    {"ASyncThatFails",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         fakes::TSqliteLockHolder lock(rig.File());
         ASSERT_TRUE(lock.Held());
         const TFakeSync sync;
         gSyncFails = true;
         auto keeper = rig.Keeper();
         keeper->Add(Turn("Eins"));
         for (int i = 0; i < 20000 && !keeper->JournalFails(); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
         // A sync that fails is a failed write: said once, not "kept".
         ASSERT_TRUE(keeper->JournalFails());
         EXPECT_NE(keeper->NoticeText().find("Gelingt es bis zum Beenden nicht, gehen sie verloren."), std::string::npos);
         keeper->Retry();
         keeper->WaitIdle(2000);
         EXPECT_TRUE(keeper->JournalFails());
         EXPECT_EQ(rig.LinesStarting("Archiv: Die wartenden Einträge konnten nicht in „archiv-wartend-"), 1u);
         gSyncFails = false;
         keeper->Retry();
         ASSERT_TRUE(keeper->WaitJournalSynced(20000));
         EXPECT_FALSE(keeper->JournalFails());
         const std::string again = "Archiv: Die wartenden Einträge sind wieder in „archiv-wartend-";
         for (int i = 0; i < 20000 && !rig.Logged(again); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         EXPECT_TRUE(rig.Logged(again));
         EXPECT_EQ(keeper->Flush(Clock::now() + std::chrono::milliseconds(300)), 1u);
         keeper.reset();
         lock.Release();
         rig.ExpectAStartArchives({"Alt", "Eins"});
     }},
    {"ADeleteThatWaitsAtTheClose",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt", "Weg", "Auch weg"});
         auto keeper = rig.Keeper();
         ASSERT_TRUE(keeper->WaitIdle(10000));
         const std::string done = "2 Archiveinträge gelöscht.";
         {
             fakes::TSqliteLockHolder lock(rig.File(), "IMMEDIATE");
             ASSERT_TRUE(lock.Held());
             keeper->Delete({2, 3}, done);
             ASSERT_TRUE(keeper->WaitIdle(20000));
             EXPECT_EQ(keeper->DeletesAsked(), (std::vector<std::int64_t>{2, 3}));
             EXPECT_EQ(keeper->Flush(Clock::now() + std::chrono::milliseconds(300)), 0u);
             EXPECT_TRUE(rig.Logged("Archiv: 1 Löschung wartet auf das Archiv; sie ist in „archiv-wartend-"));
             EXPECT_FALSE(rig.Logged("Archiv: 1 Löschung konnte"));
             keeper.reset();
         }
         EXPECT_EQ(Rows(rig.File()), (std::vector<std::string>{"Alt", "Weg", "Auch weg"}));
         // The next start does it, once.
         rig.ExpectAStartArchives({"Alt"});
         EXPECT_TRUE(rig.Logged("Archiv: 1 Löschung aus „archiv-wartend-"));
         rig.ExpectAStartArchives({"Alt"});
     }},
    {"AJournalOfAGoneCopy",
     [](TKeeperRig& rig) {
         // Turns up to 2 and no delete had reached the archive; the last line
         // was cut by the kill.
         rig.Seed({"Alt", "Eins", "Zwei"});
         const fs::path journal = WriteGoneJournal(
             rig, "{\"journal\":1}\n"
                  "{\"nr\":1,\"zeit\":\"2025-12-12 15:00:00\",\"frage\":\"Eins\",\"kopie\":\"00c0ffee00c0ffee\"}\n"
                  "{\"nr\":2,\"zeit\":\"2025-12-12 15:00:01\",\"frage\":\"Zwei\",\"kopie\":\"00c0ffee00c0ffee\"}\n"
                  "{\"gespeichert\":2}\n"
                  "{\"loeschung\":1,\"ids\":[1]}\n"
                  "{\"nr\":3,\"zeit\":\"2025-12-12 15:00:02\",\"frage\":\"Drei\",\"kopie\":\"00c0ffee00c0ffee\"}\n"
                  "{\"nr\":4,\"zeit\":\"2025-12-12 15:00:03\",\"frage\":\"Vi");
         rig.ExpectAStartArchives({"Eins", "Zwei", "Drei"});
         const std::string aside = ReadFileBytes(journal.string() + ".defekt");
         EXPECT_NE(aside.find("\"frage\":\"Vi"), std::string::npos);
         EXPECT_TRUE(rig.Logged("Archiv: 1 Eintrag in „archiv-wartend-00c0ffee00c0ffee.json“ ist beschädigt (Eintrag 6: "
                                "unvollständig)"));
     }},
    {"ManyDamagedEntriesInOneShortLine",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         std::vector<std::string> entries(100000, "{}");
         entries.push_back(SharedEntry("2025-12-12 15:00:00", "Eins"));
         WriteShared(rig.WaitingFile(), entries);
         rig.ExpectAStartArchives({"Alt", "Eins"});
         const std::lock_guard lock(rig.Mutex);
         const auto line = std::find_if(rig.Log.begin(), rig.Log.end(),
                                        [](const std::string& l) { return l.starts_with("Archiv: 100000 Einträge"); });
         ASSERT_NE(line, rig.Log.end());
         EXPECT_EQ(*line, "Archiv: 100000 Einträge in „archiv-wartend.json“ sind beschädigt (Eintrag 1: keine Frage "
                          "mit Zeit; Eintrag 2: keine Frage mit Zeit; Eintrag 3: keine Frage mit Zeit; 99997 weitere); "
                          "sie wurden in „archiv-wartend.json.defekt“ beiseitegelegt, die übrigen werden nachgetragen.");
     }},
    {"AHundredMegabyteWaitingFile",
     [](TKeeperRig& rig) {
         rig.Seed({"Alt"});
         {
             // Written without a sync: the page cache is all the test needs.
             std::ofstream out(rig.WaitingFile(), std::ios::binary);
             out << "{\"eintraege\": [";
             std::string chunk;
             while (chunk.size() < 1024 * 1024) chunk += "{},";
             for (int i = 0; i < 100; ++i) out << chunk;
             out << "{}]}";
         }
         const std::uintmax_t size = fs::file_size(rig.WaitingFile());
         // Set aside unread: a start does not spend minutes and a gigabyte on it.
         rig.ExpectAStartArchives({"Alt"});
         EXPECT_TRUE(rig.Logged("Archiv: Die Datei der wartenden Einträge „archiv-wartend.json“ ist mit 100 MB zu groß "
                                "für eine Datei von Quarvel3; sie wurde ungelesen als „archiv-wartend.json.defekt“ "
                                "beiseitegelegt."));
         EXPECT_EQ(fs::file_size(rig.WaitingFile().string() + ".defekt"), size);
     }},
    {"AMarkWhoseHalfMadeFileAnotherCopyRemoves",
     [](TKeeperRig& rig) { ExpectTheTakeOverLaterInTheRun(rig, TMarkTrouble::RemovedHalfMade); }},
    {"AMarkThatCannotBeWritten",
     [](TKeeperRig& rig) { ExpectTheTakeOverLaterInTheRun(rig, TMarkTrouble::Refused); }},
    {"YearsFromTheWaitingFile",
     [](TKeeperRig& rig) {
         const std::vector<std::string> times{"0001-01-01 00:00:00", "1000-01-02 03:04:05", "1677-06-07 08:09:10",
                                              "2262-04-12 12:00:00", "4052-01-02 03:04:05", "9999-12-31 23:59:59"};
         std::vector<std::string> entries;
         for (const std::string& t : times) entries.push_back(SharedEntry(t, t));
         rig.Seed({});
         WriteShared(rig.WaitingFile(), entries);
         rig.ExpectAStartArchives(times);
         EXPECT_EQ(Rows(rig.File(), "zeit"), times);  // as written, not as a nanosecond clock holds it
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

// At the end of the program, a listing that waits for another program's lock
// ends at once, not after SQLite's busy time.
TEST(ArchiveLister, EndsAtOnceWhileItsListingWaitsForALock) {
    TKeeperRig rig;
    rig.Seed({"Alt"});
    fakes::TSqliteLockHolder lock(rig.File());
    ASSERT_TRUE(lock.Held());
    auto lister = std::make_unique<TArchiveLister>(rig.File(), [](TArchiveListing) {}, 1);
    lister->Request("", 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the listing waits for the lock
    const auto start = Clock::now();
    lister.reset();
    EXPECT_LT(MsSince(start), 1000);
}
