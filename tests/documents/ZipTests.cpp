#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <vector>

#include "documents/ZipReader.h"
#include "documents/ZipWriter.h"
#include "tests/documents/DocumentTestKit.h"
#include "tests/documents/reading/CollidingPackages.h"
#include "tests/fakes/TempFolder.h"

namespace quarvel {
namespace {

TEST(Zip, StreamedEntriesReadBackAndPassUnzipTest) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "a.zip";
    std::string big;
    {
        TZipWriter zip(path);
        zip.AddEntry("small.txt", "hallo");
        TZipEntryStream stream(zip, "dir/big.xml");
        for (int i = 0; i < 100000; ++i) {
            const std::string line = "<r n=\"" + std::to_string(i) + "\"/>";
            big += line;
            stream << line;
        }
        stream.Finish();
        zip.AddEntry("empty", "");
        zip.Close();
    }
    TZipReader reader(path);
    ASSERT_EQ(reader.Entries().size(), 3u);
    EXPECT_EQ(reader.Read("small.txt"), "hallo");
    EXPECT_EQ(reader.Read("dir/big.xml"), big);
    EXPECT_EQ(reader.Read("empty"), "");
    EXPECT_TRUE(reader.Contains("empty"));
    EXPECT_THROW(reader.Read("missing"), EZipError);
    EXPECT_EQ(testkit::RunProgram({"unzip", "-tq", path.string()}).ExitCode, 0);
}

TEST(Zip, ReadingStopsAtTheLimits) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "bomb.zip";
    {
        TZipWriter zip(path, 9);
        zip.AddEntry("a", std::string(1 << 20, 'a'));
        zip.AddEntry("b", std::string(1 << 20, 'b'));
        zip.Close();
    }
    struct Case {
        TZipLimits limits;
        bool firstOk, secondOk;
    };
    const Case cases[] = {
        {{(1 << 20) - 1, 100 << 20}, false, false},  // each entry over the per-entry cap
        {{1 << 20, (3 << 20) / 2}, true, false},     // together over the total cap
        {{1 << 20, 2 << 20}, true, true},
    };
    for (const auto& c : cases) {
        TZipReader reader(path, c.limits);
        if (c.firstOk) EXPECT_EQ(reader.Read("a").size(), 1u << 20);
        else EXPECT_THROW(reader.Read("a"), EZipError);
        if (c.secondOk) EXPECT_EQ(reader.Read("b").size(), 1u << 20);
        else EXPECT_THROW(reader.Read("b"), EZipError);
    }
}

// Names of any length come back whole: a name beyond a fixed buffer must not
// be cut, nor read past its end.
TEST(Zip, LongEntryNamesAreReadWhole) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "long.zip";
    const std::string longName = "dir/" + std::string(3000, 'n') + ".xml";
    {
        TZipWriter zip(path);
        zip.AddEntry(longName, "lang");
        zip.AddEntry(std::string(1023, 'k'), "grenze");
        zip.Close();
    }
    TZipReader reader(path);
    ASSERT_EQ(reader.Entries().size(), 2u);
    EXPECT_EQ(reader.Entries()[0].Name, longName);
    EXPECT_EQ(reader.Entries()[1].Name, std::string(1023, 'k'));
    EXPECT_EQ(reader.Read(longName), "lang");
    EXPECT_EQ(reader.Read(std::string(1023, 'k')), "grenze");
}

// A stored (uncompressed) archive written byte by byte, so that its directory
// can claim what the data does not hold. Every directory record may point at
// the same local header, as a hostile archive's can.
struct TRawEntry {
    std::string Name;
    std::string Data;
    std::uint32_t StatedSize;
    std::uint32_t StatedCrc;
};

void PutLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t Crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

void WriteRawZip(const std::filesystem::path& path, const TRawEntry& entry, int directoryRecords) {
    std::string zip;
    auto header = [&](bool central) {
        PutLe(zip, central ? 0x02014b50 : 0x04034b50, 4);
        if (central) PutLe(zip, 20, 2);  // made by
        PutLe(zip, 20, 2);               // needed
        PutLe(zip, 0, 2);                // flags
        PutLe(zip, 0, 2);                // stored
        PutLe(zip, 0, 4);                // time and date
        PutLe(zip, entry.StatedCrc, 4);
        PutLe(zip, entry.Data.size(), 4);  // what the data really holds
        PutLe(zip, entry.StatedSize, 4);
        PutLe(zip, entry.Name.size(), 2);
        PutLe(zip, 0, 2);  // extra
        if (central) {
            PutLe(zip, 0, 2);   // comment
            PutLe(zip, 0, 2);   // disk
            PutLe(zip, 0, 2);   // internal attributes
            PutLe(zip, 0, 4);   // external attributes
            PutLe(zip, 0, 4);   // local header at 0
        }
        zip += entry.Name;
    };
    header(false);
    zip += entry.Data;
    const auto directoryStart = zip.size();
    for (int i = 0; i < directoryRecords; ++i) header(true);
    const auto directorySize = zip.size() - directoryStart;
    PutLe(zip, 0x06054b50, 4);
    PutLe(zip, 0, 4);
    PutLe(zip, directoryRecords, 2);
    PutLe(zip, directoryRecords, 2);
    PutLe(zip, directorySize, 4);
    PutLe(zip, directoryStart, 4);
    PutLe(zip, 0, 2);
    std::ofstream(path, std::ios::binary) << zip;
}

// An entry is whole or an error: data that ends before the stated size, or
// whose checksum differs, is never handed out as the entry.
TEST(Zip, ShortOrCorruptEntriesAreErrors) {
    fakes::TTempFolder temp;
    const std::string data = "kurzer Inhalt";
    struct Case {
        const char* what;
        std::uint32_t statedSize;
        std::uint32_t statedCrc;
        bool whole;
    };
    const Case cases[] = {
        {"as stated", static_cast<std::uint32_t>(data.size()), Crc(data), true},
        {"stream ends before the stated size", 1000, Crc(data), false},
        {"stream ends early, checksum of the claimed data", 1000, 0x12345678, false},
        {"stated size smaller than the data", 5, Crc(data), false},
        {"checksum differs", static_cast<std::uint32_t>(data.size()), Crc(data) ^ 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = temp.Path() / "raw.zip";
        WriteRawZip(path, {"a.txt", data, c.statedSize, c.statedCrc}, 1);
        TZipReader reader(path);
        if (c.whole) {
            EXPECT_EQ(reader.Read("a.txt"), data);
            continue;
        }
        EXPECT_THROW(reader.Read("a.txt"), EZipError);
        EXPECT_THROW(reader.ReadChunks("a.txt", [](std::string_view) {}), EZipError);
    }
}

// Two thousand directory records share one small local entry while each claims
// the per-entry cap: reading them all must not reserve what they claim.
TEST(Zip, ClaimedSizesReserveNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with AddressSanitizer";
#else
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "overlap.zip";
    const std::string data(1000, 'x');
    WriteRawZip(path, {"a.txt", data, 64u << 20, Crc(data)}, 2000);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Room for the test itself, less than one entry claims.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/statm");
        std::uint64_t pages = 0;
        status >> pages;
        limit.rlim_cur = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (32ull << 20);
        setrlimit(RLIMIT_AS, &limit);
        int exitCode = 0;
        try {
            TZipReader reader(path);
            std::vector<std::string> kept;
            for (int i = 0; i < 2000; ++i) {
                try {
                    kept.push_back(reader.Read("a.txt"));
                    exitCode = 2;  // a short entry handed out
                } catch (const EZipError&) {
                }
            }
        } catch (const std::bad_alloc&) {
            exitCode = 3;
        } catch (...) {
            exitCode = 4;
        }
        _exit(exitCode);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: short data returned, 3: std::bad_alloc escaped, 4: other exception";
#endif
}

// Running out of memory while an entry is read is the reader's own error.
TEST(Zip, AllocationFailureIsAZipError) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "a.zip";
    {
        TZipWriter zip(path);
        zip.AddEntry("a.txt", "hallo");
        zip.Close();
    }
    TZipReader reader(path);
    try {
        reader.ReadChunks("a.txt", [](std::string_view) { throw std::bad_alloc(); });
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_NE(std::string(e.what()).find("Arbeitsspeicher"), std::string::npos) << e.what();
    }
    EXPECT_EQ(reader.Read("a.txt"), "hallo");  // the reader stays usable
}

TEST(Zip, NotAnArchiveIsAGermanError) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "x.zip";
    std::ofstream(path) << "kein zip";
    try {
        TZipReader reader(path);
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_NE(std::string(e.what()).find("kein lesbares ZIP-Archiv"), std::string::npos);
    }
}

// The central directory may name more entries than an Office file ever holds
// (some hundreds): past the bound the archive is a German error, before any
// name is kept.
TEST(Zip, AnArchiveOfTooManyEntriesIsAGermanError) {
    fakes::TTempFolder temp;
    struct TCase {
        std::size_t Entries;
        std::uint64_t Bound;  // 0: the default
        bool Opens;
    };
    for (const TCase c : {TCase{10, 10, true}, TCase{11, 10, false}, TCase{100'000, 0, true}, TCase{100'001, 0, false}}) {
        SCOPED_TRACE(c.Entries);
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::size_t i = 0; i < c.Entries; ++i) entries.emplace_back("teil" + std::to_string(i), "");
        const auto path = temp.Path() / "viele.zip";
        testkit::WriteStoredZip(path, entries);
        TZipLimits limits;
        if (c.Bound > 0) limits.MaxEntries = c.Bound;
        try {
            TZipReader reader(path, limits);
            EXPECT_TRUE(c.Opens);
            EXPECT_EQ(reader.Entries().size(), c.Entries);
        } catch (const EZipError& e) {
            EXPECT_FALSE(c.Opens);
            const std::string bound = std::to_string(c.Bound > 0 ? c.Bound : 100'000);
            EXPECT_NE(std::string(e.what()).find("enthält mehr als " + bound + " Einträge"), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace quarvel
