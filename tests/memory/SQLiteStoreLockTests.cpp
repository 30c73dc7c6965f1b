// The SQLite memory store opened without waiting for another program's lock on
// archiv.db: it waits beside its user, and every use meanwhile tries once more.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "common/LockWaitOpener.h"

#include "conversation/SQLiteMemoryStore.h"
#include "tests/fakes/SqliteLockHolder.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLocked =
    "Die Gedächtnisdatenbank „archiv.db“ ist von einem anderen Programm gesperrt. Bitte später erneut versuchen.";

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

// Every operation of the store, each raising the same at once while the file is locked.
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
        const auto start = std::chrono::steady_clock::now();
        try {
            run();
            ADD_FAILURE() << name << " did not raise";
        } catch (const EMemoryStore& e) {
            EXPECT_EQ(std::string(e.what()), kLocked) << name;
        }
        // A memory-tool call runs on the window's thread: no lock wait there.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << name;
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
    EXPECT_NE(first[0].find("Die Datenbank ist von einem anderen Programm gesperrt."), std::string::npos) << first[0];
    ExpectEveryOperationLocked(store);
    EXPECT_FALSE(store.IsOpen());

    lock.Release();
    // The uses above share one more wait beside; it ends with the lock, and
    // the next use takes its connection over.
    EXPECT_EQ(news.WaitFor(2).back(), "geöffnet");
    EXPECT_FALSE(store.FileExists("/memories/a.md"));
    EXPECT_TRUE(store.IsOpen());
    store.WriteFile("/memories/a.md", "nach der Sperre");
    EXPECT_EQ(store.ReadFile("/memories/a.md"), "nach der Sperre");
}

// The store is open and another program takes the lock (as any program
// writing the file does): every operation answers at once with the lock error,
// where it used to wait SQLite's whole busy time on the window's thread.
TEST(SQLiteMemoryStoreLock, AnOpenStoreAnswersAtOnceWhileAnotherProgramWrites) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    TOpenedNews news;
    TSQLiteMemoryStore store(file, "db", news.Event());
    ASSERT_TRUE(store.IsOpen());
    store.WriteFile("/memories/a.md", "eins");
    {
        fakes::TSqliteLockHolder lock(file);
        ASSERT_TRUE(lock.Held());
        ExpectEveryOperationLocked(store);
    }
    EXPECT_EQ(store.ReadFile("/memories/a.md"), "eins");
}

const std::thread::id& kTestThread() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

// While the lock lasts, uses in a row share one wait beside: no new thread
// and no new news per use, one for the episode once the lock has ended.
TEST(SQLiteMemoryStoreLock, UsesDuringOneLockShareOneWait) {
    fakes::TTempFolder tmp;
    const fs::path file = tmp.Path() / "archiv.db";
    kTestThread();
    fakes::TSqliteLockHolder lock(file);
    ASSERT_TRUE(lock.Held());
    std::mutex mutex;
    std::set<std::thread::id> waits;  // threads other than this one that tried
    TLockWaitOpener opener([&](const std::atomic<bool>* cancelWait) {
        if (std::this_thread::get_id() != kTestThread()) {
            const std::lock_guard guard(mutex);
            waits.insert(std::this_thread::get_id());
        }
        auto db = std::make_unique<TSqliteDatabase>(file, TSqliteFileAccess::Private, cancelWait);
        db->Execute("CREATE TABLE IF NOT EXISTS t (x)");
        db->SetLockWait(nullptr);
        return db;
    });
    bool started = false;
    EXPECT_EQ(opener.Take(&started), nullptr);
    EXPECT_TRUE(started);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(opener.Take(&started), nullptr);
        EXPECT_FALSE(started);  // the same episode: no second log line
    }
    EXPECT_TRUE(opener.Waiting());
    {
        const std::lock_guard guard(mutex);
        EXPECT_LE(waits.size(), 1u);  // one wait beside, not one per use
    }
    lock.Release();
    std::unique_ptr<TSqliteDatabase> db;
    for (int i = 0; i < 2000 && !db; ++i) {
        db = opener.Take(&started);
        if (!db) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(opener.Locked());
}
