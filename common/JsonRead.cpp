#include "common/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "common/JsonDomBuilder.h"
#include "common/JsonFree.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

const Json* Member(const Json& obj, std::string_view name) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<std::int64_t> AsInt64(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string StrOf(const Json* v, std::string_view def) {
    return v && v->is_string() ? v->get<std::string>() : std::string(def);
}

int IntOf(const Json* v, int def) {
    auto i = AsInt64(v);
    if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) return def;
    return static_cast<int>(*i);
}

bool BoolOf(const Json* v, bool def) { return v && v->is_boolean() ? v->get<bool>() : def; }

}  // namespace

std::string JsonStr(const Json& obj, std::string_view name, std::string_view def) { return StrOf(Member(obj, name), def); }
int JsonInt(const Json& obj, std::string_view name, int def) { return IntOf(Member(obj, name), def); }
std::int64_t JsonInt64(const Json& obj, std::string_view name, std::int64_t def) {
    return AsInt64(Member(obj, name)).value_or(def);
}
bool JsonBool(const Json& obj, std::string_view name, bool def) { return BoolOf(Member(obj, name), def); }

const Json* JsonFindPath(const Json& obj, std::string_view path) {
    const Json* cur = &obj;
    while (cur) {
        const auto dot = path.find('.');
        cur = Member(*cur, path.substr(0, dot));
        if (dot == std::string_view::npos) return cur;
        path.remove_prefix(dot + 1);
    }
    return nullptr;
}

std::string JsonPathStr(const Json& obj, std::string_view path, std::string_view def) {
    return StrOf(JsonFindPath(obj, path), def);
}
int JsonPathInt(const Json& obj, std::string_view path, int def) { return IntOf(JsonFindPath(obj, path), def); }
std::int64_t JsonPathInt64(const Json& obj, std::string_view path, std::int64_t def) {
    return AsInt64(JsonFindPath(obj, path)).value_or(def);
}
bool JsonPathBool(const Json& obj, std::string_view path, bool def) { return BoolOf(JsonFindPath(obj, path), def); }

const Json* JsonObjectMember(const Json& obj, std::string_view name) {
    const Json* v = Member(obj, name);
    return v && v->is_object() ? v : nullptr;
}

const Json* JsonArrayMember(const Json& obj, std::string_view name) {
    const Json* v = Member(obj, name);
    return v && v->is_array() ? v : nullptr;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at text[i], or -1.
int EscapedUnit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = HexValue(text[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// A text cut in the middle of a surrogate pair leaves a lone "\uD83D", which a
// strict parser refuses for the whole answer; it becomes U+FFFD like any other
// broken character.
std::string ReplaceLoneSurrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        const int unit = EscapedUnit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = EscapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
            } else {
                out += "\\uFFFD";
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text.substr(i, 2));  // any other escape, "\\" included
            i += 2;
        }
    }
    return out;
}

}  // namespace

std::size_t JsonTextDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character never ends the string
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

namespace {

// Thrown by the cursor when the caller no longer wants the value.
struct TParseCancelled {};

// The text as the parser reads it, one byte at a time: every kBytesPerQuestion
// bytes the builder asks the caller whether it still wants the value, so a
// long string, one value however large, cannot hold up a cancel. A no leaves
// the parser by an exception: ending the text there instead would make the
// parser report the cut token, and it copies a token of 30 MiB twice for that.
class TTextCursor {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TTextCursor() = default;
    TTextCursor(const char* at, const char* end, TJsonDomBuilder* builder)
        : at_(at), end_(end), nextQuestion_(QuestionAfter(at, end)), builder_(builder) {}

    const char& operator*() const { return *at_; }
    TTextCursor& operator++() {
        if (++at_ == nextQuestion_) {
            nextQuestion_ = QuestionAfter(at_, end_);
            if (!builder_->Ask()) throw TParseCancelled{};
        }
        return *this;
    }
    TTextCursor operator++(int) {
        TTextCursor before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const TTextCursor& a, const TTextCursor& b) { return a.at_ == b.at_; }

private:
    static constexpr std::size_t kBytesPerQuestion = 1u << 20;
    static const char* QuestionAfter(const char* at, const char* end) {
        return static_cast<std::size_t>(end - at) > kBytesPerQuestion ? at + kBytesPerQuestion : nullptr;
    }
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    const char* nextQuestion_ = nullptr;
    TJsonDomBuilder* builder_ = nullptr;
};

enum class TParsed { Value, NotJson, TooDeep, Cancelled };

TParsed ParseInto(std::string_view text, Json& result, const std::function<bool()>& cancelled, Json* unfinished) {
    TJsonDomBuilder builder(result, cancelled, kJsonMaxDepth, text.size());
    const auto stop = [&] {
        if (unfinished) builder.HandOver(*unfinished);
        return TParsed::Cancelled;
    };
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool complete = false;
    try {
        complete = Json::sax_parse(TTextCursor(begin, end, &builder), TTextCursor(end, end, &builder), &builder,
                                   nlohmann::detail::input_format_t::json, true, false);
    } catch (const TParseCancelled&) {
        return stop();
    }
    if (builder.Stopped()) return stop();
    if (builder.TooDeep()) return TParsed::TooDeep;
    return complete && !builder.Errored() ? TParsed::Value : TParsed::NotJson;
}

}  // namespace

std::optional<Json> ParseJsonLenient(std::string_view text, const std::function<bool()>& cancelled, Json* unfinished) {
    if (cancelled && cancelled()) return std::nullopt;
    Json result;
    TParsed parsed = ParseInto(text, result, cancelled, unfinished);
    if (parsed == TParsed::NotJson) {
        // Worker and model answers are read leniently: bad bytes and lone
        // surrogates become U+FFFD instead of losing the whole answer.
        std::string mended = IsValidUtf8(text) ? std::string(text) : SanitizeUtf8(text);
        mended = ReplaceLoneSurrogates(mended);
        FreeJson(result);
        parsed = ParseInto(mended, result, cancelled, unfinished);
    }
    if (parsed != TParsed::Value) {
        // What was built before a stop may be most of a large answer.
        FreeJson(result);
        return std::nullopt;
    }
    return result;
}

}  // namespace quarvel
