#include "archive/ArchiveJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/Exception.h"
#include "common/FileIo.h"
#include "common/OutputFile.h"
#include "common/TextFile.h"

namespace quarvel {

namespace {

// A file this long with this few of its lines still waiting is written anew.
constexpr std::size_t kCompactLines = 4096;
// A journal dropped without a close (no deadline given) waits this long for its last write.
constexpr auto kDropWait = std::chrono::milliseconds(500);

std::string ErrorText(int err) { return std::strerror(err); }

}  // namespace

struct TArchiveJournal::TState {
    TState(std::shared_ptr<TArchiveCopies> copies, TLog log, TChanged changed)
        : Copies(std::move(copies)),
          File(Copies->Folder() / (Copies->Stem() + "-" + Copies->Id() + ".json")),
          Log(std::move(log)),
          Changed(std::move(changed)) {}
    ~TState() {
        if (Fd >= 0) ::close(Fd);
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    std::shared_ptr<TArchiveCopies> Copies;
    TArchiveWaitingFile File;
    TLog Log;
    TChanged Changed;

    std::mutex Mutex;
    std::condition_variable Wake;      // the writer's
    std::condition_variable SyncWake;  // the syncer's
    std::condition_variable Written;   // those who wait for either
    std::map<std::uint64_t, TArchiveEntry> Turns;  // by number, in the order they came
    std::map<std::uint64_t, std::vector<std::int64_t>> Deletes;
    std::uint64_t NextTurn = 1;
    std::uint64_t NextDelete = 1;
    std::uint64_t StoredMark = 0;  // every turn up to it has reached the archive
    std::uint64_t DeletedMark = 0;
    // What the file holds.
    bool InFile = false;
    int Fd = -1;  // the writer's; the syncer syncs a duplicate
    std::uint64_t FileTurn = 0;  // the last turn appended
    std::uint64_t FileDelete = 0;
    std::uint64_t FileStored = 0;
    std::uint64_t FileDeleted = 0;
    std::size_t FileLines = 0;
    bool Replace = false;  // after a failure the file may be torn: written anew whole
    bool NewName = false;  // the folder to sync too
    std::uint64_t Generation = 0;  // grows with every change
    std::uint64_t WrittenGeneration = 0;
    std::uint64_t TriedGeneration = 0;  // of the last failed write: not again without a change or Retry
    std::uint64_t SyncWanted = 0;  // writes to sync, counted
    std::uint64_t Synced = 0;
    std::string Failure;
    bool Stop = false;
    bool WriterDone = false;
    bool SyncerDone = false;
    // Lines and notices go out under it, and never once the journal has closed.
    std::mutex TellMutex;
    bool Quiet = false;

    bool WriterWork() const { return Generation != WrittenGeneration && Generation != TriedGeneration; }
    void Tell(const std::string& line, bool changed) {
        const std::lock_guard lock(TellMutex);
        if (Quiet) return;
        if (!line.empty() && Log) Log(line);
        if (changed && Changed) Changed();
    }
    void RunWriter();
    void RunSyncer();
    void WriteOnce(std::unique_lock<std::mutex>& lock);
    void Failed(std::unique_lock<std::mutex>& lock, const std::string& failure, std::uint64_t generation);
};

namespace {

// Opens our journal for appending: never through a link, never blocking on
// something planted in its place, a regular file only.
int OpenForAppend(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) ThrowFileError("geschrieben", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        ThrowFileError("geschrieben", path, EINVAL);
    }
    return fd;
}

}  // namespace

void TArchiveJournal::TState::RunWriter() {
    try {
        // Made before the first turn comes, so that turn's write is one file only.
        Copies->Mark();
    } catch (const std::exception&) {
        // Tried again with the first write, which tells why it fails.
    }
    std::unique_lock lock(Mutex);
    for (;;) {
        Wake.wait(lock, [this] { return Stop || WriterWork(); });
        if (WriterWork()) {
            WriteOnce(lock);
            continue;
        }
        if (Stop) break;
    }
    WriterDone = true;
    SyncWake.notify_all();
    Written.notify_all();
}

void TArchiveJournal::TState::WriteOnce(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t generation = Generation;
    const std::string& id = Copies->Id();
    const bool empty = Turns.empty() && Deletes.empty();
    const bool compact = InFile && FileLines > kCompactLines && FileLines > 4 * (Turns.size() + Deletes.size());
    const bool whole = !empty && (Replace || compact);
    const bool create = !empty && !whole && !InFile;
    // The lines to write, made under the lock: only what the file lacks, or all of it.
    std::string bytes;
    std::size_t lines = 0;
    const std::uint64_t lastTurn = Turns.empty() ? FileTurn : Turns.rbegin()->first;
    const std::uint64_t lastDelete = Deletes.empty() ? FileDelete : Deletes.rbegin()->first;
    if (!empty) {
        const bool all = whole || create;
        if (all) bytes = TArchiveWaitingFile::JournalHead(), ++lines;
        for (auto it = all ? Turns.begin() : Turns.upper_bound(FileTurn); it != Turns.end(); ++it, ++lines)
            bytes += TArchiveWaitingFile::TurnLine(it->first, TWaitingEntry{it->second, id});
        for (auto it = all ? Deletes.begin() : Deletes.upper_bound(FileDelete); it != Deletes.end(); ++it, ++lines)
            bytes += TArchiveWaitingFile::DeleteLine(it->first, it->second);
        if (!all && StoredMark > FileStored) bytes += TArchiveWaitingFile::StoredLine(StoredMark), ++lines;
        if (!all && DeletedMark > FileDeleted) bytes += TArchiveWaitingFile::DeletedLine(DeletedMark), ++lines;
    }
    const std::uint64_t storedMark = StoredMark;
    const std::uint64_t deletedMark = DeletedMark;
    const bool inFile = InFile;
    int fd = Fd;
    if (empty || whole) Fd = -1;  // the syncer no longer takes it
    lock.unlock();

    std::string failure;
    try {
        if (empty) {
            if (fd >= 0) ::close(fd);
            fd = -1;
            if (inFile) File.Remove();
        } else if (whole) {
            if (fd >= 0) ::close(fd);
            fd = -1;
            // The mark first: a file of a copy without one would be taken over while it runs.
            Copies->Mark();
            WriteFileAtomic(File.Path(), bytes, TFileAccess::Private);
            fd = OpenForAppend(File.Path(), 0);
        } else {
            if (create) {
                Copies->Mark();
                fd = OpenForAppend(File.Path(), O_CREAT | O_TRUNC);
            }
            // One write: a kill after it finds the lines in the file.
            if (!WriteAllToFd(fd, bytes)) ThrowFileError("geschrieben", File.Path(), errno);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty() && create) {
        // Half a new file is no journal: gone, and the next try writes it whole.
        if (fd >= 0) ::close(fd);
        fd = -1;
        File.Remove();
    }

    lock.lock();
    if (!failure.empty()) {
        if (fd >= 0 && Fd < 0) Fd = fd;
        Failed(lock, failure, generation);
        return;
    }
    Fd = fd;
    InFile = !empty;
    if (!empty) {
        FileTurn = lastTurn;
        FileDelete = lastDelete;
        FileStored = storedMark;
        FileDeleted = deletedMark;
        FileLines = whole || create ? lines : FileLines + lines;
        // A new name is synced with its folder; a replace is synced already.
        NewName = NewName || create;
        if (!whole) ++SyncWanted;
    }
    if (whole || empty) Replace = false;  // written whole, or no file at all
    SyncWake.notify_all();
    // A sync that failed while this was appended leaves the file to be written anew whole.
    if (Replace) return;
    WrittenGeneration = generation;
    const bool told = !Failure.empty();
    Failure.clear();
    Written.notify_all();
    if (!told) return;
    const std::string name = File.Path().filename().string();
    lock.unlock();
    Tell(fmt::format("Archiv: Die wartenden Einträge sind wieder in „{}“ aufbewahrt.", name), true);
    lock.lock();
}

void TArchiveJournal::TState::Failed(std::unique_lock<std::mutex>& lock, const std::string& failure,
                                     std::uint64_t generation) {
    TriedGeneration = generation;
    Replace = true;
    const bool told = !Failure.empty();
    Failure = failure;
    Written.notify_all();
    if (told) return;
    const std::string name = File.Path().filename().string();
    lock.unlock();
    Tell(fmt::format("Archiv: Die wartenden Einträge konnten nicht in „{}“ aufbewahrt werden: {}. Sie bleiben im "
                     "Speicher und werden erneut versucht; endet Quarvel3 vorher, gehen sie verloren.",
                     name, failure),
         true);
    lock.lock();
}

void TArchiveJournal::TState::RunSyncer() {
    std::unique_lock lock(Mutex);
    for (;;) {
        SyncWake.wait(lock, [this] { return SyncWanted != Synced || (Stop && WriterDone); });
        if (SyncWanted == Synced) break;
        const std::uint64_t want = SyncWanted;
        const bool newName = NewName;
        const int fd = Fd >= 0 ? ::dup(Fd) : -1;
        if (Fd < 0) {
            // Gone or written anew (synced then): nothing of it to sync.
            Synced = want;
            Written.notify_all();
            continue;
        }
        NewName = false;
        lock.unlock();
        std::string failure;
        if (fd < 0) failure = ErrorText(errno);
        else if (SyncFileData(fd) != 0) failure = ErrorText(errno);
        if (fd >= 0) ::close(fd);
        if (failure.empty() && newName) {
            try {
                SyncFolderOf(File.Path());
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        lock.lock();
        if (failure.empty()) {
            Synced = want;
            Written.notify_all();
            continue;
        }
        // After a failed sync nothing tells what reached the disk: the file is
        // written anew whole, as after any failed write.
        Synced = want;
        WrittenGeneration = 0;
        Failed(lock, fmt::format("Die Datei „{}“ konnte nicht gesichert werden: {}", File.Path().string(),
                                 failure),
               Generation);
        Wake.notify_all();
    }
    SyncerDone = true;
    Written.notify_all();
}

TArchiveJournal::TArchiveJournal(std::shared_ptr<TArchiveCopies> copies, TLog log, TChanged changed)
    : FState(std::make_shared<TState>(std::move(copies), std::move(log), std::move(changed))) {
    // The threads own the state with the journal: one that outlives the
    // close's deadline inside a system call ends later without harm.
    std::thread([state = FState] { state->RunWriter(); }).detach();
    std::thread([state = FState] { state->RunSyncer(); }).detach();
}

TArchiveJournal::~TArchiveJournal() {
    if (!FClosed) Close(TClock::now() + kDropWait);
}

std::filesystem::path TArchiveJournal::Path() const { return FState->File.Path(); }

namespace {

// A new record under the next number of its kind; the state's mutex is held.
template <class TRecords, class TRecord>
std::uint64_t Enter(TRecords& records, std::uint64_t& next, const TRecord& record) {
    const std::uint64_t number = next++;
    records.emplace(number, record);
    return number;
}

// Every record up to number has reached the archive; false when the mark was there already.
template <class TRecords>
bool Settle(TRecords& records, std::uint64_t& mark, std::uint64_t number) {
    if (number <= mark) return false;
    records.erase(records.begin(), records.upper_bound(number));
    mark = number;
    return true;
}

}  // namespace

std::uint64_t TArchiveJournal::Add(const TArchiveEntry& turn) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(FState->Mutex);
        number = Enter(FState->Turns, FState->NextTurn, turn);
        ++FState->Generation;
    }
    FState->Wake.notify_all();
    return number;
}

void TArchiveJournal::Done(std::uint64_t number) {
    {
        const std::lock_guard lock(FState->Mutex);
        if (!Settle(FState->Turns, FState->StoredMark, number)) return;
        ++FState->Generation;
    }
    FState->Wake.notify_all();
}

std::uint64_t TArchiveJournal::AddDelete(const std::vector<std::int64_t>& ids) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(FState->Mutex);
        number = Enter(FState->Deletes, FState->NextDelete, ids);
        ++FState->Generation;
    }
    FState->Wake.notify_all();
    return number;
}

void TArchiveJournal::DeleteDone(std::uint64_t number) {
    {
        const std::lock_guard lock(FState->Mutex);
        if (!Settle(FState->Deletes, FState->DeletedMark, number)) return;
        ++FState->Generation;
    }
    FState->Wake.notify_all();
}

void TArchiveJournal::Retry() {
    {
        const std::lock_guard lock(FState->Mutex);
        if (FState->Failure.empty()) return;
        FState->TriedGeneration = 0;
    }
    FState->Wake.notify_all();
}

bool TArchiveJournal::WaitWritten(TClock::time_point deadline) {
    TState& s = *FState;
    std::unique_lock lock(s.Mutex);
    // A write that failed is not waited for again: it is tried with the next change or Retry.
    s.Written.wait_until(lock, deadline, [&s] {
        return s.WrittenGeneration == s.Generation || s.TriedGeneration == s.Generation || s.WriterDone;
    });
    return s.WrittenGeneration == s.Generation;
}

bool TArchiveJournal::WaitSynced(TClock::time_point deadline) {
    TState& s = *FState;
    std::unique_lock lock(s.Mutex);
    return s.Written.wait_until(lock, deadline, [&s] {
        return (s.WrittenGeneration == s.Generation && s.Synced == s.SyncWanted) || s.SyncerDone;
    }) && s.WrittenGeneration == s.Generation;
}

TArchiveJournal::TClosed TArchiveJournal::Close(TClock::time_point deadline) {
    TState& s = *FState;
    TClosed closed;
    if (FClosed) return closed;
    FClosed = true;
    {
        std::unique_lock lock(s.Mutex);
        s.Stop = true;
        s.TriedGeneration = 0;  // one last try, also after a failure
        s.Wake.notify_all();
        s.SyncWake.notify_all();
        s.Written.wait_until(lock, deadline, [&s] { return s.WriterDone && s.SyncerDone; });
        // Only what an append or replace that worked put there is in the file.
        for (const auto& [number, turn] : s.Turns) ++(s.InFile && number <= s.FileTurn ? closed.KeptTurns : closed.LostTurns);
        for (const auto& [number, ids] : s.Deletes)
            ++(s.InFile && number <= s.FileDelete ? closed.KeptDeletes : closed.LostDeletes);
        closed.Failure = s.Failure.empty() && !s.WriterDone ? "Das Schreiben dauerte über das Beenden hinaus." : s.Failure;
    }
    // Nothing is told from now on: whoever listened may be gone.
    const std::lock_guard tell(s.TellMutex);
    s.Quiet = true;
    return closed;
}

std::size_t TArchiveJournal::Pending() const {
    const std::lock_guard lock(FState->Mutex);
    return FState->Turns.size();
}

std::string TArchiveJournal::Failure() const {
    const std::lock_guard lock(FState->Mutex);
    return FState->Failure;
}

}  // namespace quarvel
