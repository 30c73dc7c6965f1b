// Every fuzz target over its stored corpus and over generated inputs up to
// 1 MB, in the ordinary build: what the fuzzer once found stays found, and the
// large inputs the fuzzer rarely tries are tried here. A target that fails
// aborts the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

int FuzzRequestReader(const std::uint8_t* data, std::size_t size);
int FuzzXlsx(const std::uint8_t* data, std::size_t size);
int FuzzHtml(const std::uint8_t* data, std::size_t size);
int FuzzBitmap(const std::uint8_t* data, std::size_t size);
int FuzzDocx(const std::uint8_t* data, std::size_t size);
int FuzzJson(const std::uint8_t* data, std::size_t size);

namespace {

using TTarget = int (*)(const std::uint8_t*, std::size_t);

int RunTarget(TTarget target, const std::string& input) {
    return target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::vector<std::string> Corpus(const char* name) {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QUARVEL_SOURCE_ROOT) / "tests" /
                                                                  "fuzz" / "corpus" / name)) {
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// Seeds grown and spoilt at random, up to 1 MB: repeated, cut, bytes changed,
// random bytes appended.
std::vector<std::string> Generated(const std::vector<std::string>& seeds, int count, std::uint32_t randomSeed) {
    std::mt19937 random(randomSeed);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string input = seeds[random() % seeds.size()];
        const std::size_t target = i % 4 == 0 ? (1u << 20) : random() % (1u << 20);
        while (!input.empty() && input.size() < target) input += input.substr(0, std::min(input.size(), target - input.size()));
        for (int flips = random() % 16; flips > 0 && !input.empty(); --flips) input[random() % input.size()] = char(random());
        if (random() % 3 == 0) input.resize(random() % (input.size() + 1));
        for (int extra = random() % 64; extra > 0; --extra) input += char(random());
        out.push_back(std::move(input));
    }
    return out;
}

// The target over its corpus and `count` inputs generated from it.
void Replay(const char* corpus, TTarget target, int count, std::uint32_t randomSeed) {
    const std::vector<std::string> seeds = Corpus(corpus);
    ASSERT_FALSE(seeds.empty());
    for (const std::string& input : seeds) EXPECT_EQ(RunTarget(target, input), 0);
    for (const std::string& input : Generated(seeds, count, randomSeed)) EXPECT_EQ(RunTarget(target, input), 0);
}

}  // namespace

TEST(FuzzReplay, RequestReader) { Replay("request-reader", FuzzRequestReader, 200, 21); }
TEST(FuzzReplay, Xlsx) { Replay("xlsx", FuzzXlsx, 30, 22); }
TEST(FuzzReplay, Html) { Replay("html", FuzzHtml, 100, 23); }
TEST(FuzzReplay, Bitmap) { Replay("bitmap", FuzzBitmap, 60, 24); }
TEST(FuzzReplay, Docx) { Replay("docx", FuzzDocx, 60, 25); }
TEST(FuzzReplay, Json) { Replay("json", FuzzJson, 60, 26); }

// Every <Name>Fuzz.cpp the build knows has its replay above, under its Name.
TEST(FuzzTargets, EachIsReplayed) {
    std::set<std::string> replayed;
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *tests.GetTestSuite(i);
        if (std::string_view(suite.name()) != "FuzzReplay") continue;
        for (int k = 0; k < suite.total_test_count(); ++k) replayed.insert(suite.GetTestInfo(k)->name());
    }
    std::string_view targets = QUARVEL_FUZZ_TARGETS;
    ASSERT_FALSE(targets.empty());
    while (!targets.empty()) {
        const std::size_t comma = std::min(targets.find(','), targets.size());
        const std::string name(targets.substr(0, comma));
        EXPECT_TRUE(replayed.count(name)) << name << "Fuzz.cpp has no test FuzzReplay." << name;
        targets.remove_prefix(std::min(comma + 1, targets.size()));
    }
}
