/*
 * Provides the shell the rest of the code uses, plus an xdg fallback: DesktopShell() returns
 * whatever SetDesktopShell last stored, or else a function-local TXdgDesktopShell. Both helper
 * programs are started by posix_spawnp with an argument vector, so the address or scheme reaches
 * xdg-open or xdg-mime as one argument. Unless a subclass overrides HasSchemeHandler, it asks
 * xdg-mime whichever shell is installed.
 */
#include "meetings/DesktopShell.h"

#include <atomic>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/Text.h"

extern char** environ;

namespace quarvel {

namespace {

// Atomic, so the window can install or clear its shell while other threads call DesktopShell().
// The pointer is not owned.
std::atomic<IDesktopShell*> gShell{nullptr};

TXdgDesktopShell& Fallback() {
    static TXdgDesktopShell shell;
    return shell;
}

// Starts a program with its arguments as given (no shell parses them).
// Returns the process id, or -1.
pid_t Spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

bool IDesktopShell::HasSchemeHandler(const std::string& scheme) { return XdgSchemeHandlerExists(scheme); }

bool TXdgDesktopShell::OpenUrl(const std::string& url) {
    const pid_t pid = Spawn({"xdg-open", url}, nullptr);
    if (pid < 0) return false;
    // xdg-open may stay with the browser it started; it is reaped aside, so the
    // window never waits for the browser to close.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

IDesktopShell& DesktopShell() {
    IDesktopShell* shell = gShell.load();
    return shell ? *shell : Fallback();
}

void SetDesktopShell(IDesktopShell* shell) { gShell.store(shell); }

bool XdgSchemeHandlerExists(const std::string& scheme) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child. Only the dup2 copy on its stdout stays
    // open there.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = Spawn({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (pid >= 0) {
        char buf[512];
        ssize_t n = 0;
        while (out.size() < 4096 && (n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (pid < 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A handler counts only when xdg-mime exits with 0 and prints something besides blanks.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !TrimmedView(out).empty();
}

}  // namespace quarvel
