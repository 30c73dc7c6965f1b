// Turns lost when a copy of the program is killed (-9) a chosen time after a
// turn has been handed to the archive as the window hands it (on the turn's
// own thread, which waits until the journal holds it; then its answer is drawn), on a
// quiet disk and while another process writes a large file to the same disk.
// A turn counts as kept when archiv.db or any file beside it holds it: what
// the next start archives.
//
//   archive_kill_bench [runs per delay] [hog MiB]    (defaults 20 and 1024; 0: no hog)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "archive/ArchiveKeeper.h"
#include "common/TextFile.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

bool Holds(const fs::path& folder, const std::string& text) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (ReadFileBytes(entry.path()).find(text) != std::string::npos) return true;
    return false;
}

// One copy: a turn, then -9 delayMs after AddWritten returned. True when the turn survived.
bool KilledAfter(const fs::path& folder, int delayMs, int run) {
    const std::string question = "Frage-" + std::to_string(delayMs) + "-" + std::to_string(run) + "-unverwechselbar";
    int ready[2];
    if (::pipe(ready) != 0) std::exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        auto* keeper = new TArchiveKeeper(folder / "archiv.db", {}, {});
        keeper->Start();
        keeper->WaitIdle(20000);
        TArchiveEntry e;
        e.Zeit = std::chrono::system_clock::now();
        e.Frage = question;
        keeper->AddWritten(e, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        (void)!::write(ready[1], "a", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return Holds(folder, question);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const int hogMiB = argc > 2 ? std::atoi(argv[2]) : 1024;
    const int delays[] = {0, 1, 5, 20, 60, 200, 500};
    fakes::TTempFolder tmp;
    const fs::path folder = tmp.Path() / "Quarvel3";
    fs::create_directories(folder);
    for (const bool hog : {false, true}) {
        if (hog && hogMiB == 0) break;
        pid_t writer = -1;
        if (hog) {
            writer = ::fork();
            if (writer == 0) {
                const std::string of = "of=" + (tmp.Path() / "hog").string();
                const std::string count = "count=" + std::to_string(hogMiB);
                ::execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=1M", count.c_str(), "conv=fsync", "status=none",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the writer is under way
        }
        std::printf("%s\n", hog ? "while another process writes a large file:" : "quiet disk:");
        for (const int delay : delays) {
            int lost = 0;
            for (int run = 0; run < runs; ++run) lost += KilledAfter(folder, delay, run) ? 0 : 1;
            std::printf("  kill -9 %3d ms after the turn: %d of %d turns lost\n", delay, lost, runs);
            std::fflush(stdout);
        }
        if (writer > 0) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
            fs::remove(tmp.Path() / "hog");
        }
    }
    return 0;
}
