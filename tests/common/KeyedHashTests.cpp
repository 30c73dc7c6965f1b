#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/JsonKeyHash.h"
#include "common/KeyedHash.h"
#include "tests/fakes/CollidingNames.h"

using namespace quarvel;

namespace {

struct TNameKind {
    const char* Kind;
    fakes::TByteFilter Allowed;
};

const TNameKind kNameKinds[] = {{"ZIP", fakes::ZipNameByte},
                                {"XML", fakes::XmlValueByte},
                                {"INI", fakes::IniNameByte},
                                {"JSON", fakes::AsciiNameByte}};

}  // namespace

// The names the reader tests feed really are one value of std::hash, so an
// unordered container that hashes with it keeps them all in one bucket.
TEST(CollidingNames, ShareOneStdHashValueAndOneBucket) {
    for (const TNameKind& kind : kNameKinds) {
        SCOPED_TRACE(kind.Kind);
        const auto names = fakes::StdHashCollidingNames(3000, kind.Allowed);
        ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        const std::size_t value = std::hash<std::string>{}(names.front());
        for (const std::string& name : names) {
            ASSERT_EQ(name.size(), 16u);
            for (std::size_t at = 0; at < name.size(); ++at)
                ASSERT_TRUE(kind.Allowed(static_cast<unsigned char>(name[at]), at)) << at;
            ASSERT_EQ(std::hash<std::string>{}(name), value);
            ASSERT_EQ(std::hash<std::string_view>{}(name), value);
        }
        const std::unordered_set<std::string> set(names.begin(), names.end());
        EXPECT_EQ(set.bucket_size(set.bucket(names.front())), names.size());

        // Names made alike but for their own values spread as names do.
        const auto ordinary = fakes::StdHashOrdinaryNames(3000, kind.Allowed);
        std::set<std::size_t> values;
        for (const std::string& name : ordinary) values.insert(std::hash<std::string>{}(name));
        EXPECT_EQ(values.size(), ordinary.size());
    }
}

// The keyed hash spreads those names, and numbers that std::hash (the number
// itself) puts into one bucket of a table of that many buckets.
TEST(KeyedHash, SpreadsWhatCollidesUnderStdHash) {
    const auto names = fakes::StdHashCollidingNames(3000, fakes::ZipNameByte);
    std::set<std::size_t> values;
    for (const std::string& name : names) values.insert(TKeyedHash{}(name));
    EXPECT_EQ(values.size(), names.size());

    std::unordered_set<std::int64_t, TKeyedHash> numbers;
    numbers.reserve(3000);
    for (std::int64_t i = 0; i < 3000; ++i) numbers.insert(i * static_cast<std::int64_t>(numbers.bucket_count()));
    std::size_t fullest = 0;
    for (std::size_t b = 0; b < numbers.bucket_count(); ++b) fullest = std::max(fullest, numbers.bucket_size(b));
    EXPECT_LT(fullest, 16u);

    // A name kept as a std::string is found by a view of it.
    TKeyedMap<int> map;
    map.emplace("Blatt", 1);
    const std::string_view view = "Blatt";
    ASSERT_NE(map.find(view), map.end());
    EXPECT_EQ(map.find(view)->second, 1);
    EXPECT_EQ(TKeyedHash{}(view), TKeyedHash{}(std::string(view)));
}

// SipHash-1-3 through its seam, against values of an independent
// implementation of SipHash-c-d (which gives the published SipHash-2-4
// vectors, 726fdb47dd0e0e31 for the empty message): key 00..0f, message 00..n-1.
TEST(KeyedHash, SipHash13MatchesItsReferenceValues) {
    constexpr std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    const std::pair<std::size_t, std::uint64_t> vectors[] = {
        {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
        {8, 0x369095118d299a8eULL},  {9, 0x25a48eb36c063de4ULL},  {15, 0xd320d86d2a519956ULL},
        {16, 0xcc4fdd1a7d908b66ULL}, {63, 0x9d199062b7bbb3a8ULL},
    };
    std::string message;
    for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
    for (const auto& [length, value] : vectors)
        EXPECT_EQ(SipHash13(std::string_view(message).substr(0, length), k0, k1), value) << length;
    EXPECT_EQ(SipHash13("Blatt", k0, k1), 0xf0243a9120fb2b4cULL);
}

namespace {

const char* const kHashedNames[] = {"Blatt", "xl/workbook.xml", "rId1", "Kurs", ""};

// The hashes of the names above in a new process: this test program again,
// running only the test below, which prints them when asked to.
std::string HashesOfAnotherProcess() {
    int pipe[2];
    if (::pipe(pipe) != 0) return "pipe";
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        setenv("QUARVEL_PRINT_KEYED_HASHES", "1", 1);
        execl("/proc/self/exe", "common_tests", "--gtest_filter=KeyedHash.PrintsItsHashesWhenAsked", nullptr);
        _exit(127);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t begin = out.find("hashes:");
    return begin == std::string::npos ? out : out.substr(begin, out.find('\n', begin) - begin);
}

std::string HashesOfThisProcess() {
    std::ostringstream line;
    line << "hashes:";
    for (const char* name : kHashedNames) line << " " << JsonKeyHash(name);
    return line.str();
}

}  // namespace

TEST(KeyedHash, PrintsItsHashesWhenAsked) {
    if (std::getenv("QUARVEL_PRINT_KEYED_HASHES")) std::cout << HashesOfThisProcess() << "\n";
}

// Each process draws its own key: two new processes and this one hash the
// same names to different values (a constant key would give the same).
TEST(KeyedHash, TheKeyDiffersBetweenProcesses) {
    const std::string first = HashesOfAnotherProcess(), second = HashesOfAnotherProcess();
    ASSERT_TRUE(first.starts_with("hashes: ")) << first;
    ASSERT_TRUE(second.starts_with("hashes: ")) << second;
    EXPECT_NE(first, second);
    EXPECT_NE(first, HashesOfThisProcess());
    EXPECT_NE(second, HashesOfThisProcess());
}

// A random source that fails or throws leaves a key all the same, drawn from
// what differs between runs; nothing escapes the noexcept hash.
TEST(KeyedHash, AFailingRandomSourceFallsBack) {
    const THashKeySource throwing = [](void*, std::size_t) -> bool { throw std::runtime_error("kein Zufall"); };
    const THashKeySource failing = [](void*, std::size_t) { return false; };
    const THashKey a = DrawHashKey(throwing), b = DrawHashKey(failing), c = DrawHashKey(nullptr);
    for (const THashKey& key : {a, b, c}) EXPECT_TRUE(key.K0 != 0 || key.K1 != 0);
    EXPECT_TRUE(a.K0 != b.K0 || a.K1 != b.K1);
    EXPECT_TRUE(b.K0 != c.K0 || b.K1 != c.K1);
    const THashKeySource given = [](void* buffer, std::size_t size) {
        std::memset(buffer, 7, size);
        return true;
    };
    const THashKey fromSource = DrawHashKey(given);
    EXPECT_EQ(fromSource.K0, 0x0707070707070707ULL);
    EXPECT_EQ(fromSource.K1, 0x0707070707070707ULL);
    THashKey system;
    ASSERT_TRUE(SystemRandomBytes(&system, sizeof system));
    EXPECT_TRUE(system.K0 != 0 || system.K1 != 0);
}
