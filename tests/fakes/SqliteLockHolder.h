#pragma once
// Another program that holds an SQLite file (archiv.db) locked: python3's
// sqlite3 module inside an exclusive transaction, until the lock is released
// (or the holder goes).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace quarvel::fakes {

class TSqliteLockHolder {
public:
    // kind: "EXCLUSIVE" (no reader either) or "IMMEDIATE" (readers go on, writers wait).
    explicit TSqliteLockHolder(const std::filesystem::path& file, const char* kind = "EXCLUSIVE") {
        const std::filesystem::path held = file.parent_path() / "sperre-gehalten";
        std::filesystem::remove(held);
        const std::string command =
            "exec python3 -c \"import sqlite3, sys\n"
            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "c.execute('BEGIN ' + sys.argv[3])\n"
            "open(sys.argv[2], 'w').close()\n"
            "sys.stdin.read()\" '" +
            file.string() + "' '" + held.string() + "' " + kind;
        FPipe = ::popen(command.c_str(), "w");
        for (int i = 0; i < 4000 && !std::filesystem::exists(held); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FHeld = std::filesystem::exists(held);
    }
    ~TSqliteLockHolder() { Release(); }
    TSqliteLockHolder(const TSqliteLockHolder&) = delete;
    TSqliteLockHolder& operator=(const TSqliteLockHolder&) = delete;

    bool Held() const { return FHeld; }
    // The other program ends, and its lock with it.
    void Release() {
        if (FPipe) ::pclose(FPipe);
        FPipe = nullptr;
    }

private:
    FILE* FPipe = nullptr;
    bool FHeld = false;
};

}  // namespace quarvel::fakes
