#include "archive/ArchiveJournal.h"

#include <vector>

#include <fmt/format.h>

namespace quarvel {

TArchiveJournal::TArchiveJournal(TArchiveCopies& copies, TLog log, TChanged changed)
    : FCopies(copies),
      FFile(copies.Folder() / (copies.Stem() + "-" + copies.Id() + ".json")),
      FLog(std::move(log)),
      FChanged(std::move(changed)) {
    FThread = std::thread([this] { Run(); });
}

TArchiveJournal::~TArchiveJournal() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
        FTriedGeneration = 0;  // one last try, also after a failure
    }
    FWake.notify_all();
    FThread.join();
}

std::filesystem::path TArchiveJournal::Path() const { return FFile.Path(); }

std::uint64_t TArchiveJournal::Add(const TArchiveEntry& turn) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(FMutex);
        number = FNext++;
        FTurns.emplace(number, turn);
        ++FGeneration;
    }
    FWake.notify_all();
    return number;
}

void TArchiveJournal::Done(std::uint64_t number) {
    {
        const std::lock_guard lock(FMutex);
        if (FTurns.erase(number) == 0) return;
        ++FGeneration;
    }
    FWake.notify_all();
}

void TArchiveJournal::Retry() {
    {
        const std::lock_guard lock(FMutex);
        if (FFailure.empty()) return;
        FTriedGeneration = 0;
    }
    FWake.notify_all();
}

bool TArchiveJournal::WaitWritten(TClock::time_point deadline) {
    std::unique_lock lock(FMutex);
    // A write that failed is not waited for again: it is tried with the next change or Retry.
    FWritten.wait_until(lock, deadline,
                        [this] { return FWrittenGeneration == FGeneration || FTriedGeneration == FGeneration; });
    return FWrittenGeneration == FGeneration;
}

std::size_t TArchiveJournal::Pending() const {
    const std::lock_guard lock(FMutex);
    return FTurns.size();
}

std::string TArchiveJournal::Failure() const {
    const std::lock_guard lock(FMutex);
    return FFailure;
}

void TArchiveJournal::Run() {
    try {
        // Made before the first turn comes, so that turn's write is one file only.
        FCopies.Mark();
    } catch (const std::exception&) {
        // Tried again with the first write, which tells why it fails.
    }
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] {
            return FStop || (FGeneration != FWrittenGeneration && FGeneration != FTriedGeneration);
        });
        if (FGeneration != FWrittenGeneration && FGeneration != FTriedGeneration) {
            lock.unlock();
            WriteOnce();
            lock.lock();
            continue;
        }
        if (FStop) break;
    }
}

void TArchiveJournal::WriteOnce() {
    std::vector<TWaitingEntry> turns;
    std::uint64_t generation = 0;
    bool inFile = false;
    {
        const std::lock_guard lock(FMutex);
        generation = FGeneration;
        inFile = FInFile;
        turns.reserve(FTurns.size());
        for (const auto& [number, turn] : FTurns) turns.push_back(TWaitingEntry{turn, FCopies.Id()});
    }
    std::string failure;
    try {
        if (turns.empty()) {
            if (inFile) FFile.Remove();
        } else {
            // The mark first: a file of a copy without one would be taken over while it runs.
            FCopies.Mark();
            FFile.Write(turns);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    bool told = false;
    {
        const std::lock_guard lock(FMutex);
        told = !FFailure.empty();
        if (failure.empty()) {
            FWrittenGeneration = generation;
            FInFile = !turns.empty();
        } else {
            FTriedGeneration = generation;
        }
        FFailure = failure;
    }
    FWritten.notify_all();
    if (!failure.empty() && !told && FLog)
        FLog(fmt::format("Archiv: Die wartenden Einträge konnten nicht in „{}“ aufbewahrt werden: {}. Sie bleiben im "
                         "Speicher und werden erneut versucht; endet Quarvel3 vorher, gehen sie verloren.",
                         FFile.Path().filename().string(), failure));
    if (failure.empty() != told) return;  // as it was: nothing new to tell
    if (failure.empty() && FLog)
        FLog(fmt::format("Archiv: Die wartenden Einträge sind wieder in „{}“ aufbewahrt.", FFile.Path().filename().string()));
    if (FChanged) FChanged();
}

}  // namespace quarvel
