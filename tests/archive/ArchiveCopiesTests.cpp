// The marks of running copies beside the archive: only a mark that is not
// there, or that nobody holds, gives its copy's journal to another copy; a mark
// that cannot be looked at, or that is no regular file of this user, keeps it
// where it is; a mark being made is never taken away; two copies that start
// together claim a gone copy's journal once between them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "archive/ArchiveCopies.h"
#include "archive/ArchiveKeeper.h"
#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGoneId = "00c0ffee00c0ffee";

struct TCopiesRig {
    fakes::TTempFolder Tmp;
    std::mutex Mutex;
    std::vector<std::string> Log;

    fs::path Folder() const { return Tmp.Path() / "Quarvel3"; }
    fs::path File() const { return Folder() / "archiv.db"; }
    fs::path Mark(const std::string& id) const { return Folder() / ("archiv-wartend-" + id + ".kopie"); }
    fs::path Journal(const std::string& id) const { return Folder() / ("archiv-wartend-" + id + ".json"); }

    TCopiesRig() { fs::create_directories(Folder()); }

    TArchiveCopies::TLog Logger() {
        return [this](const std::string& line) {
            const std::lock_guard lock(Mutex);
            Log.push_back(line);
        };
    }
    std::size_t LinesWith(const std::string& text) {
        const std::lock_guard lock(Mutex);
        return std::count_if(Log.begin(), Log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void WriteJournal(const std::string& id, const std::string& question) const {
        Plant(Journal(id), "{\"eintraege\": [{\"zeit\": \"2026-12-12 09:30:00\", \"frage\": \"" + question +
                               "\", \"kopie\": \"" + id + "\"}]}");
    }
    // A file as a copy leaves it (no sync: these tests are about names and locks, not the disk).
    static void Plant(const fs::path& file, const std::string& bytes = {}) {
        std::ofstream(file, std::ios::binary) << bytes;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
};

void SetAge(const fs::path& file, std::chrono::seconds age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

}  // namespace

// A starting copy that cannot open a running copy's mark (descriptors used up,
// no permission, an I/O error) leaves that copy's journal and mark alone.
TEST(ArchiveCopies, AMarkThatCannotBeOpenedIsHeld) {
    for (const int error : {EACCES, EMFILE, ENFILE, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        TCopiesRig rig;
        TArchiveCopies running(rig.File());
        running.Mark();
        rig.WriteJournal(running.Id(), "Frage von A");
        const TOpenFunction failing = [error](const char* path, int flags) {
            if (std::string_view(path).ends_with(".kopie")) {
                errno = error;
                return -1;
            }
            return ::open(path, flags, 0600);
        };
        TArchiveCopies starting(rig.File(), rig.Logger(), failing);
        starting.Mark();
        EXPECT_TRUE(starting.Running(running.Id()));
        EXPECT_TRUE(starting.GoneFiles().empty());
        starting.RemoveGoneMarks();
        EXPECT_TRUE(fs::exists(rig.Mark(running.Id())));
        EXPECT_TRUE(fs::exists(rig.Journal(running.Id())));
        EXPECT_EQ(rig.LinesWith("„archiv-wartend-" + running.Id() + ".kopie“ konnte nicht geprüft werden (" +
                                std::strerror(error) + ")"),
                  1u);
    }
}

// Only "no such file" means gone: a copy without a mark, and one whose mark
// nobody holds, give their journals to the starting copy, which removes the
// stale mark.
TEST(ArchiveCopies, OnlyAMissingOrFreeMarkMeansGone) {
    TCopiesRig rig;
    const std::string stale = "00000000deadbeef";
    rig.WriteJournal(kGoneId, "Ohne Marke");
    rig.WriteJournal(stale, "Alte Marke");
    rig.Plant(rig.Mark(stale));
    TArchiveCopies starting(rig.File(), rig.Logger());
    starting.Mark();
    EXPECT_FALSE(starting.Running(kGoneId));
    EXPECT_FALSE(starting.Running(stale));
    std::vector<fs::path> gone = starting.GoneFiles();
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<fs::path>{rig.Journal(stale), rig.Journal(kGoneId)}));
    starting.RemoveGoneMarks();
    EXPECT_FALSE(fs::exists(rig.Mark(stale)));
    EXPECT_TRUE(fs::exists(rig.Mark(starting.Id())));
}

// Things that are no regular file of this user in a mark's or a journal's
// place are left alone, with one German line each, and nothing waits on them.
TEST(ArchiveCopies, WhatIsNoFileOfOursIsLeftAlone) {
    TCopiesRig rig;
    const std::string piped = "1111111111111111";
    const std::string linked = "2222222222222222";
    const std::string journalPipe = "3333333333333333";
    ASSERT_EQ(::mkfifo(rig.Mark(piped).c_str(), 0600), 0);
    rig.WriteJournal(piped, "Hinter einer Röhre");
    const fs::path elsewhere = rig.Tmp.Path() / "anderswo";
    rig.Plant(elsewhere);
    fs::create_symlink(elsewhere, rig.Mark(linked));
    rig.WriteJournal(linked, "Hinter einem Verweis");
    ASSERT_EQ(::mkfifo(rig.Journal(journalPipe).c_str(), 0600), 0);

    TArchiveCopies starting(rig.File(), rig.Logger());
    starting.Mark();
    EXPECT_TRUE(starting.Running(piped));
    EXPECT_TRUE(starting.Running(linked));
    EXPECT_TRUE(starting.GoneFiles().empty());
    starting.RemoveGoneMarks();
    starting.GoneFiles();  // told once, not at every look
    for (const fs::path& kept : {rig.Mark(piped), rig.Mark(linked), rig.Journal(journalPipe)})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_EQ(rig.LinesWith("„archiv-wartend-" + piped + ".kopie“ ist keine gewöhnliche Datei dieses Benutzers"), 1u);
    EXPECT_EQ(rig.LinesWith("„archiv-wartend-" + linked + ".kopie“ ist keine gewöhnliche Datei dieses Benutzers"), 1u);
    EXPECT_EQ(rig.LinesWith("„archiv-wartend-" + journalPipe + ".json“ ist keine gewöhnliche Datei dieses Benutzers; "
                            "sie bleibt unberührt."),
              1u);
}

// A named pipe as a copy's mark beside its journal, as a journal and as the
// shared waiting file of earlier versions: the archive opens, nothing hangs,
// and the pipes stay where they are.
TEST(ArchiveCopies, PipesBesideTheArchiveHoldNothingUp) {
    struct TPlace {
        const char* Name;
        std::function<fs::path(TCopiesRig&)> Plant;
    };
    const TPlace places[] = {
        {"mark beside a journal",
         [](TCopiesRig& rig) {
             rig.WriteJournal(kGoneId, "Wartet");
             return rig.Mark(kGoneId);
         }},
        {"journal", [](TCopiesRig& rig) { return rig.Journal(kGoneId); }},
        {"shared file", [](TCopiesRig& rig) { return rig.Folder() / "archiv-wartend.json"; }},
    };
    for (const TPlace& place : places) {
        SCOPED_TRACE(place.Name);
        TCopiesRig rig;
        const fs::path pipe = place.Plant(rig);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        auto keeper = std::make_unique<TArchiveKeeper>(rig.File(), rig.Logger(), [] {});
        keeper->Start();
        const bool idle = keeper->WaitIdle(10000);
        if (!idle) {
            // A reader stuck in the pipe: a writer that comes and goes lets it
            // go, so the test ends and tells.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(idle);
        EXPECT_EQ(keeper->State(), TArchiveState::asOpen);
        EXPECT_EQ(keeper->Count(), 0);  // nothing was taken from behind a pipe
        keeper.reset();
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
        EXPECT_EQ(rig.LinesWith("„" + pipe.filename().string() + "“ ist keine gewöhnliche Datei dieses Benutzers"), 1u);
    }
}

// A half-made mark (created, not yet locked and renamed) of a copy that is
// starting is not taken away by another starting copy; one left behind by a
// copy that died while making it goes once it is old.
TEST(ArchiveCopies, AMarkBeingMadeIsNotTakenAway) {
    TCopiesRig rig;
    const fs::path young = rig.Mark("4444444444444444").string() + ".neu";
    const fs::path old = rig.Mark("5555555555555555").string() + ".neu";
    rig.Plant(young);
    rig.Plant(old);
    SetAge(old, std::chrono::minutes(5));
    TArchiveCopies starting(rig.File(), rig.Logger());
    starting.Mark();
    starting.RemoveGoneMarks();
    EXPECT_TRUE(fs::exists(young));
    EXPECT_FALSE(fs::exists(old));
}

// Two copies start together, again and again, beside the journal and stale
// mark of a copy that is gone: each makes its mark, and the gone copy's
// journal is claimed by exactly one of them.
TEST(ArchiveCopies, TwoCopiesStartingTogetherClaimAGoneJournalOnce) {
    constexpr int kRounds = 200;
    int failures = 0;
    int claimedTwice = 0;
    int unclaimed = 0;
    for (int round = 0; round < kRounds; ++round) {
        TCopiesRig rig;
        rig.WriteJournal(kGoneId, "Verwaist");
        rig.Plant(rig.Mark(kGoneId));
        int go[2];
        int told[2];
        int done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                ::close(told[0]);
                ::close(done[1]);
                char c = 0;
                (void)!::read(go[0], &c, 1);  // all start at once: the pipe closes
                std::string said;
                TArchiveCopies copy(rig.File());
                try {
                    copy.Mark();
                    said += 'm';
                } catch (...) {
                    said += 'f';
                }
                // As a keeper takes over: one rename each, then the stale marks go.
                for (const fs::path& file : copy.GoneFiles()) {
                    std::error_code ec;
                    fs::rename(file, rig.Folder() / ("archiv-wartend-" + copy.Id() + "-1.json"), ec);
                    if (!ec) said += 'c';
                }
                copy.RemoveGoneMarks();
                said += '\n';
                (void)!::write(told[1], said.data(), said.size());
                // Running until both have looked: a copy that ended would be gone, its files for the other.
                (void)!::read(done[0], &c, 1);
                ::_exit(0);
            }
        }
        ::close(go[0]);
        ::close(told[1]);
        ::close(done[0]);
        ::close(go[1]);
        std::string said;
        char c = 0;
        while (std::count(said.begin(), said.end(), '\n') < 2 && ::read(told[0], &c, 1) == 1) said.push_back(c);
        ::close(told[0]);
        ::close(done[1]);
        for (const pid_t child : children) ::waitpid(child, nullptr, 0);
        failures += static_cast<int>(std::count(said.begin(), said.end(), 'f'));
        const auto claims = std::count(said.begin(), said.end(), 'c');
        claimedTwice += claims > 1 ? 1 : 0;
        unclaimed += claims == 0 ? 1 : 0;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(claimedTwice, 0);
    EXPECT_EQ(unclaimed, 0);
}
