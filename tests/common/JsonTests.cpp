#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/JsonFree.h"
#include "common/JsonRead.h"
#include "common/JsonWriter.h"

using namespace quarvel;

TEST(JsonWriter, EscapeTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ä", R"("\u00E4")"},
        {"😀", R"("\uD83D\uDE00")"},
        {"\x01", R"("\u0001")"},
        {"\x1F", R"("\u001F")"},
        {"\x7F", "\"\x7F\""},  // DEL stays as it is
        {"a/b", R"("a/b")"},
        {"\"\\", R"("\"\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"€", R"("\u20AC")"},
        {"x\xFFy", R"("x\uFFFDy")"},  // invalid UTF-8 does not throw
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(JsonToText(Json(in)), out);
        EXPECT_EQ(JsonStringTextLength(in), out.size());
    }
}

TEST(JsonWriter, CompactInInsertionOrder) {
    Json v = Json::object();
    v["z"] = 1;
    v["a"] = Json::array({true, false, nullptr, -5, 2.5, "t"});
    v["m"] = Json::object();
    v["e"] = Json::array();
    v["big"] = 18446744073709551615ULL;
    const std::string expected = R"({"z":1,"a":[true,false,null,-5,2.5,"t"],"m":{},"e":[],"big":18446744073709551615})";
    EXPECT_EQ(JsonToText(v), expected);
    EXPECT_EQ(JsonTextLength(v), expected.size());
}

TEST(JsonWriter, ObjectViewSerialisesReferencedMembersWithoutCopy) {
    Json history = Json::array({Json{{"role", "user"}, {"content", "Grüß"}}});
    TJsonObjectView view;
    view.Add("model", "m");
    view.AddRef("messages", history);
    history[0]["content"] = "später";  // the view refers, it does not copy
    const std::string text = view.ToText();
    EXPECT_EQ(text, R"({"model":"m","messages":[{"role":"user","content":"sp\u00E4ter"}]})");
    EXPECT_EQ(view.TextLength(), text.size());
    EXPECT_EQ(view.Keys(), (std::vector<std::string>{"model", "messages"}));
}

// A request of many values stops being written once it is no longer wanted.
TEST(JsonWriter, ObjectViewStopsWhenTold) {
    Json values = Json::array();
    for (int i = 0; i < 20000; ++i) values.push_back(Json{{"n", i}});
    TJsonObjectView view;
    view.Add("model", "m");
    view.AddRef("messages", values);
    std::atomic<bool> stop{false};
    EXPECT_EQ(view.ToText(stop), view.ToText());
    stop = true;
    EXPECT_THROW(view.ToText(stop), EJsonTextStopped);
}

TEST(JsonRead, DefaultsForMissingNullAndWrongTypes) {
    const Json obj = Json::parse(R"({"s":"x","i":7,"f":3.0,"g":2.5,"b":true,"n":null,"big":5000000000,
        "u":{"name":"Anna","deep":{"k":1}}})");
    EXPECT_EQ(JsonStr(obj, "s"), "x");
    EXPECT_EQ(JsonStr(obj, "i", "d"), "d");
    EXPECT_EQ(JsonStr(obj, "n", "d"), "d");
    EXPECT_EQ(JsonStr(obj, "missing", "d"), "d");
    EXPECT_EQ(JsonInt(obj, "i"), 7);
    EXPECT_EQ(JsonInt(obj, "f"), 3);
    EXPECT_EQ(JsonInt(obj, "g", -1), -1);
    EXPECT_EQ(JsonInt(obj, "s", -1), -1);
    EXPECT_EQ(JsonInt(obj, "big", -1), -1);  // does not fit 32 bits
    EXPECT_EQ(JsonInt64(obj, "big"), 5000000000LL);
    EXPECT_TRUE(JsonBool(obj, "b"));
    EXPECT_TRUE(JsonBool(obj, "i", true));
    EXPECT_EQ(JsonPathStr(obj, "u.name"), "Anna");
    EXPECT_EQ(JsonPathInt(obj, "u.deep.k"), 1);
    EXPECT_EQ(JsonPathStr(obj, "u.deep.k", "d"), "d");
    EXPECT_EQ(JsonPathStr(obj, "s.x", "d"), "d");
    EXPECT_EQ(JsonStr(Json::array(), "s", "d"), "d");
}

TEST(JsonRead, LenientParseReplacesInvalidUtf8) {
    auto v = ParseJsonLenient("{\"t\":\"a\xFF\"}");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["t"], "a\xEF\xBF\xBD");
    EXPECT_FALSE(ParseJsonLenient("<html>").has_value());
}

TEST(JsonRead, LenientParseReplacesLoneSurrogates) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"t":"a\uD83D"})", "a\xEF\xBF\xBD"},                 // a high surrogate cut off at the end
        {R"({"t":"\uDE00b"})", "\xEF\xBF\xBD" "b"},                 // a lone low surrogate
        {R"({"t":"\uD83D\uDE00"})", "\xF0\x9F\x98\x80"},         // a whole pair stays
        {R"({"t":"\\uD83D","u":"\uD83Dx"})", "\\uD83D"},         // an escaped backslash is no escape
    };
    for (const auto& [text, expected] : cases) {
        const auto v = ParseJsonLenient(text);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ((*v)["t"], expected) << text;
    }
}

namespace {

// "[[[…1…]]]" with the given depth, and the same wrapped in a model answer's tool input.
std::string NestedArrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

}  // namespace

TEST(JsonRead, TextFromOutsideIsRefusedAboveTheDepthBound) {
    struct Case { const char* name; std::string text; bool accepted; };
    const std::vector<Case> cases = {
        {"at the bound", NestedArrays(kJsonMaxDepth), true},
        {"one above", NestedArrays(kJsonMaxDepth + 1), false},
        {"40,000 levels", NestedArrays(40000), false},
        {"objects count too", std::string(kJsonMaxDepth, '[') + R"({"a":1})" + std::string(kJsonMaxDepth, ']'), false},
        {"brackets inside strings do not count",
         R"({"t":")" + std::string(100000, '[') + R"(\"{{{"})", true},
        {"broken UTF-8 takes the lenient way, bounded too", "[\xFF" + NestedArrays(40000) + "]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseJsonLenient(c.text).has_value(), c.accepted) << c.name;
    }
    EXPECT_EQ(JsonTextDepth(R"({"a":[{"b":"]]]"},[]],"c":{}})"), 3u);
    EXPECT_EQ(JsonTextDepth("]]]]" + NestedArrays(3)), 3u);
    EXPECT_EQ(JsonTextDepth(NestedArrays(40000)), kJsonMaxDepth + 1);  // stops counting past the bound
}

TEST(JsonWriter, AValueOfAnyDepthIsWrittenWithoutRecursion) {
    // Built in place (copies recurse in the JSON library): far deeper than any stack.
    constexpr std::size_t kDepth = 200000;
    Json root = Json::object();
    Json* current = &root;
    for (std::size_t i = 0; i < kDepth; ++i) {
        Json& next = (*current)["k"];
        next = i % 2 ? Json::object() : Json::array();
        if (next.is_array()) {
            next.push_back("x");
            next.push_back(Json::object());
            current = &next.back();
        } else {
            current = &next;
        }
    }
    const std::string text = JsonToText(root);
    EXPECT_EQ(text.size(), JsonTextLength(root));
    EXPECT_LE(text.size(), JsonTextUpperBound(root));
    EXPECT_EQ(text.substr(0, 20), R"({"k":["x",{"k":{"k":)");
    EXPECT_EQ(JsonTextDepth(text, kDepth * 2), kDepth + kDepth / 2 + 1);
    TJsonObjectView view;
    view.AddRef("messages", root);
    EXPECT_EQ(view.ToText(), "{\"messages\":" + text + "}");
}

namespace {

// The members of a text of `count` members "k<n>":n, the names in a shuffled order.
std::string ManyMembers(int count, std::vector<int>& order) {
    order.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    std::string text = "{";
    for (int n : order) text += (text.size() > 1 ? ",\"k" : "\"k") + std::to_string(n) + "\":" + std::to_string(n);
    return text + "}";
}

}  // namespace

// 400000 members (5.6 MB): a parser that looks along the members for each new
// name needs many minutes for this object (and 9 s for 90000).
TEST(JsonRead, AnObjectOfManyMembersParsesWholeInItsOrder) {
    std::vector<int> order;
    const std::string text = ManyMembers(400000, order);
    const auto parsed = ParseJsonLenient(text);
    ASSERT_TRUE(parsed && parsed->is_object());
    ASSERT_EQ(parsed->size(), order.size());
    EXPECT_EQ(JsonToText(*parsed), text);
    std::size_t found = 0;
    for (int n : order) found += JsonInt(*parsed, "k" + std::to_string(n), -1) == n ? 1 : 0;
    EXPECT_EQ(found, order.size());
    EXPECT_EQ(JsonInt(*parsed, "k400000", -1), -1);
}

// Objects below and above the size at which they get an index, changed at
// random, against a plain list of members: a name keeps the place where it was
// first added, the last value wins, an erased member leaves the others in order.
TEST(JsonRead, ObjectsKeepTheOrderOfTheirMembersThroughChanges) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        const int names = 2 + round * 5;
        Json object = Json::object();
        std::vector<std::pair<std::string, int>> expected;
        for (int step = 0; step < names * 6; ++step) {
            const std::string name = "n" + std::to_string(random() % static_cast<unsigned>(names));
            const auto at = std::find_if(expected.begin(), expected.end(), [&](const auto& m) { return m.first == name; });
            if (random() % 4 == 0) {
                EXPECT_EQ(object.erase(name), at == expected.end() ? 0u : 1u);
                if (at != expected.end()) expected.erase(at);
            } else {
                object[name] = step;
                if (at == expected.end()) expected.emplace_back(name, step);
                else at->second = step;
            }
        }
        SCOPED_TRACE(names);
        ASSERT_EQ(object.size(), expected.size());
        std::size_t i = 0;
        for (const auto& [name, value] : object.items()) {
            EXPECT_EQ(name, expected[i].first);
            EXPECT_EQ(value, expected[i].second);
            ++i;
        }
        for (int n = 0; n < names; ++n) {
            const std::string name = "n" + std::to_string(n);
            const auto at = std::find_if(expected.begin(), expected.end(), [&](const auto& m) { return m.first == name; });
            EXPECT_EQ(JsonInt(object, name, -1), at == expected.end() ? -1 : at->second);
        }
        const Json copy = object;
        EXPECT_EQ(copy, object);
        EXPECT_EQ(JsonToText(*ParseJsonLenient(JsonToText(object))), JsonToText(object));
    }
    // A name given twice in a text keeps its first place and its last value.
    EXPECT_EQ(JsonToText(*ParseJsonLenient(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
}

TEST(JsonRead, AParseEndsWhenItIsCancelled) {
    std::vector<int> order;
    const std::string text = ManyMembers(90000, order);
    int questions = 0;
    EXPECT_FALSE(ParseJsonLenient(text, [&] { return ++questions == 3; }));
    EXPECT_EQ(questions, 3);  // no further question, and no lenient second try
    questions = 0;
    EXPECT_FALSE(ParseJsonLenient("{\"a\":1}", [&] { return ++questions > 0; }));
    EXPECT_EQ(questions, 1);
    // Asked while it goes on, a parse that is not cancelled gives the whole value.
    questions = 0;
    const auto parsed = ParseJsonLenient(text, [&] { return ++questions < 0; });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), order.size());
    EXPECT_GT(questions, 10);
}

// Objects of every size, names given again at random places and values that
// are objects themselves, read as nlohmann's ordered_json (another reader that
// keeps the order) reads them: a name keeps the place where it came first and
// the value that came last, and every member is found by its name.
TEST(JsonRead, RepeatedNamesKeepTheirFirstPlaceAndLastValueAsOrderedJsonReadsThem) {
    std::mt19937 random(5);
    for (int members : {1, 2, 8, 9, 10, 16, 17, 31, 32, 33, 48, 64, 100, 1000, 5000}) {
        std::string text = "{";
        const int names = std::max(1, members * 2 / 3);
        for (int i = 0; i < members; ++i) {
            const std::string name = "n" + std::to_string(random() % static_cast<unsigned>(names));
            text += (i ? ",\"" : "\"") + name + "\":";
            text += random() % 3 == 0 ? "{\"x\":" + std::to_string(i) + ",\"" + name + "\":[" + std::to_string(i) + "]}"
                                      : std::to_string(i);
        }
        text += "}";
        SCOPED_TRACE(members);
        const auto parsed = ParseJsonLenient(text);
        ASSERT_TRUE(parsed);
        const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(JsonToText(*parsed), expected.dump());
        for (const auto& [name, value] : expected.items()) EXPECT_EQ(JsonToText(parsed->at(name)), value.dump()) << name;
    }
}

// Names of one length that agree in their first, middle and last byte, the
// way a small object tells names apart before it compares them whole.
TEST(JsonRead, RepeatedNamesThatLookAlikeInASmallObject) {
    for (const std::string text : {R"({"x0a0y":1,"x1a0y":2,"x0a1y":3,"x0a0y":4,"x1a1y":5,"x1a0y":6})",
                                   R"({"":1,"a":2,"":3})", R"({"ab":1,"a":2,"ab":3,"b":4})"}) {
        SCOPED_TRACE(text);
        const auto parsed = ParseJsonLenient(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(JsonToText(*parsed), nlohmann::ordered_json::parse(text).dump());
    }
}

// One string of 8 MiB is one value: the parse still asks about a cancel while
// it reads it, and ends at the first yes.
TEST(JsonRead, ACancelEndsTheParseInsideALongString) {
    const std::string text = "{\"text\":\"" + std::string(8u << 20, 'a') + "\"}";
    int questions = 0;
    EXPECT_FALSE(ParseJsonLenient(text, [&] { return ++questions == 2; }));
    EXPECT_EQ(questions, 2);
    questions = 0;
    const auto whole = ParseJsonLenient(text, [&] { return ++questions < 0; });
    ASSERT_TRUE(whole);
    EXPECT_EQ(JsonStr(*whole, "text").size(), 8u << 20);
    EXPECT_GE(questions, 8);
}

// An array of 300000 values grows past its first block several times: it
// reads as nlohmann's own reader reads it. Cancelled at each question in turn
// (also those asked while the array moves to a larger block), the parse ends
// there and hands what it built to the caller, which frees it.
TEST(JsonRead, ALargeArrayReadsWholeAndACancelAtAnyQuestionEndsIt) {
    std::string text = "[";
    for (int i = 0; i < 300000; ++i) {
        if (i) text += ',';
        text += i % 1000 ? std::to_string(i) : "{\"n\":" + std::to_string(i) + ",\"s\":[\"x\"]}";
    }
    text += "]";
    int asked = 0;
    const auto whole = ParseJsonLenient(text, [&] { return ++asked < 0; });
    ASSERT_TRUE(whole);
    EXPECT_EQ(JsonToText(*whole), nlohmann::ordered_json::parse(text).dump());
    // The first question comes before the parse begins: nothing is built yet.
    for (int stopAt = 2; stopAt <= asked; ++stopAt) {
        int questions = 0;
        Json unfinished;
        EXPECT_FALSE(ParseJsonLenient(text, [&] { return ++questions == stopAt; }, &unfinished)) << stopAt;
        EXPECT_EQ(questions, stopAt);
        EXPECT_TRUE(unfinished.is_array()) << stopAt;
        FreeJson(unfinished);
        EXPECT_TRUE(unfinished.is_null());
    }
}

// Values of every shape are freed whole (the sanitizer build finds any leak)
// and left null, a value far deeper than any stack included.
TEST(JsonFree, ValuesOfEveryShapeAreFreedAndLeftNull) {
    Json deep = Json::object();
    Json* current = &deep;
    for (int i = 0; i < 200000; ++i) {
        Json& next = (*current)["k"];
        next = i % 2 ? Json::object() : Json::array({"x", Json::object()});
        current = next.is_array() ? &next.back() : &next;
    }
    Json wide = Json::array();
    for (int i = 0; i < 50000; ++i) wide.push_back(Json{{"n", i}, {"a", Json::array({Json::object(), "lang genug für den Heap"})}});
    // Moved, never copied: a copy of the deep value would recurse in the JSON library.
    std::vector<Json> values;
    values.push_back("Text");
    values.push_back(3);
    values.push_back(Json::array());
    values.push_back(Json::object());
    values.push_back(Json::array({1, "zwei", nullptr, Json::array(), Json::object()}));
    values.push_back(std::move(wide));
    values.push_back(std::move(deep));
    for (Json& value : values) {
        FreeJson(value);
        EXPECT_TRUE(value.is_null());
    }
}
