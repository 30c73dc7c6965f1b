#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
