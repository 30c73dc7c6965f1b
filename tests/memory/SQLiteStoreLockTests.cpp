// The SQLite memory store opened without waiting for another program's lock on
// archiv.db: it waits beside its user, and every use meanwhile tries once more.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "conversation/SQLiteMemoryStore.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLocked = "Error: The memory database archiv.db is locked by another program. Try again later.";

// What the store told about its wait beside, on its own thread.
class TOpenedNews {
public:
    TSQLiteMemoryStore::TOpenedEvent Event() {
        return [this](std::exception_ptr failure) {
            const std::lock_guard<std::mutex> lock(FMutex);
            FNews.push_back(failure ? Message(failure) : std::string("geöffnet"));
            FChanged.notify_all();
        };
    }
    // The news so far, after waiting (at most 30 s) for at least `count`.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait_for(lock, std::chrono::seconds(30), [&] { return FNews.size() >= count; });
        return FNews;
    }

private:
    static std::string Message(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<std::string> FNews;
};

// Every operation of the store, each raising the same while the file is locked.
void ExpectEveryOperationLocked(TSQLiteMemoryStore& store) {
    std::vector<TMemoryEntry> entries;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"FileExists", [&] { store.FileExists("/memories/a.md"); }},
        {"DirectoryExists", [&] { store.DirectoryExists("/memories/d"); }},
        {"ReadFile", [&] { store.ReadFile("/memories/a.md"); }},
        {"WriteFile", [&] { store.WriteFile("/memories/a.md", "x"); }},
        {"DeleteFile", [&] { store.DeleteFile("/memories/a.md"); }},
        {"DeleteDirectory", [&] { store.DeleteDirectory("/memories/d"); }},
        {"Rename", [&] { store.Rename("/memories/a.md", "/memories/b.md"); }},
        {"ListEntries", [&] { store.ListEntries("/memories", entries, 2); }},
    };
    for (const auto& [name, run] : operations) {
        try {
            run();
            ADD_FAILURE() << name << " did not raise";
        } catch (const EMemoryStore& e) {
            EXPECT_EQ(std::string(e.what()), kLocked) << name;
        }
    }
}

}  // namespace

TEST(SQLiteMemoryStoreLock, WithoutALockTheStoreIsOpenAtOnce) {
    fakes::TTempFolder tmp;
    TOpenedNews news;
    TSQLiteMemoryStore store(tmp.Path() / "archiv.db", "db", news.Event());
    EXPECT_TRUE(store.IsOpen());
    store.WriteFile("/memories/a.md", "eins");
    EXPECT_EQ(store.ReadFile("/memories/a.md"), "eins");
    EXPECT_TRUE(news.WaitFor(0).empty());  // nothing waited beside
}

TEST(SQLiteMemoryStoreLock, ALockedFileGivesAStoreThatOpensWhenTheLockEnds) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    {
        TSQLiteMemoryStore earlier(file, "db");
        earlier.WriteFile("/memories/alt.md", "von früher");
    }
    fakes::TSqliteLockHolder lock(file);
    ASSERT_TRUE(lock.Held());
    TOpenedNews news;
    TSQLiteMemoryStore store(file, "db", news.Event());
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.Description(), "SQLite-Datenbank " + file.string() + " (Tabelle gedaechtnis, Bereich db)");
    lock.Release();
    // The wait beside ends with the lock; the next operation takes the store over.
    EXPECT_EQ(news.WaitFor(1), std::vector<std::string>{"geöffnet"});
    EXPECT_EQ(store.ReadFile("/memories/alt.md"), "von früher");
    EXPECT_TRUE(store.IsOpen());
}

TEST(SQLiteMemoryStoreLock, WhileTheLockHoldsEveryUseRaisesTheLockAndALaterUseTriesAgain) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    fakes::TSqliteLockHolder lock(file);
    ASSERT_TRUE(lock.Held());
    TOpenedNews news;
    TSQLiteMemoryStore store(file, "db", news.Event());
    // The wait beside gives up as every connection does, and says why.
    const std::vector<std::string> first = news.WaitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("database is locked"), std::string::npos) << first[0];
    ExpectEveryOperationLocked(store);
    EXPECT_FALSE(store.IsOpen());

    lock.Release();
    EXPECT_FALSE(store.FileExists("/memories/a.md"));
    EXPECT_TRUE(store.IsOpen());
    store.WriteFile("/memories/a.md", "nach der Sperre");
    EXPECT_EQ(store.ReadFile("/memories/a.md"), "nach der Sperre");
}
