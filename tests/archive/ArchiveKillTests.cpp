// A copy of the program killed (-9) the moment a turn has been handed over as
// the window hands it (the turn's own thread waits until the journal's file
// holds it, then the answer is drawn), while another process fills the same
// disk: the turn is in a file beside the archive, for the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "archive/ArchiveKeeper.h"
#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

// archiv.db, its journal or a copy's journal: what the next start reads.
bool SomeFileHolds(const fs::path& folder, const std::string& text) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && ReadFileBytes(entry.path()).find(text) != std::string::npos) return true;
    return false;
}

// Another process writing a large file to the same disk until it is stopped.
class TDiskHog {
public:
    explicit TDiskHog(const fs::path& file) {
        FPid = ::fork();
        if (FPid == 0) {
            const std::string of = "of=" + file.string();
            ::execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=1M", "count=512", "conv=fsync", "status=none",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~TDiskHog() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    TDiskHog(const TDiskHog&) = delete;
    TDiskHog& operator=(const TDiskHog&) = delete;

private:
    pid_t FPid = -1;
};

// One copy: a turn handed over, then killed the moment the call returned.
// 'w' when the call said the journal holds it.
char KilledRightAfterTheTurn(const fs::path& archive, const std::string& question) {
    int ready[2];
    if (::pipe(ready) != 0) return 'p';
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        auto* keeper = new TArchiveKeeper(archive, {}, {});
        keeper->Start();
        TArchiveEntry turn;
        turn.Zeit = std::chrono::system_clock::now();
        turn.Frage = question;
        turn.Antwort = "Antwort";
        const bool written = keeper->AddWritten(turn, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        (void)!::write(ready[1], written ? "w" : "f", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char told = 0;
    if (::read(ready[0], &told, 1) != 1) told = 'x';
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return told;
}

}  // namespace

TEST(ArchiveKill, ATurnHandedOverSurvivesAKillAtOnceWhileAnotherProcessFillsTheDisk) {
    fakes::TTempFolder tmp;
    const fs::path folder = tmp.Path() / "Quarvel3";
    fs::create_directories(folder);
    TDiskHog hog(tmp.Path() / "gross.bin");
    for (int round = 0; round < 12; ++round) {
        const std::string question = "Frage-vor-dem-Kill-" + std::to_string(round) + "-unverwechselbar";
        EXPECT_EQ(KilledRightAfterTheTurn(folder / "archiv.db", question), 'w') << question;
        EXPECT_TRUE(SomeFileHolds(folder, question)) << question;
    }
}
