/*
 * Turns Json values into the compact, pure-ASCII text form declared in the header, without
 * recursion. A byte class table drives string escaping, and PlainRunLength skips over runs of
 * bytes that need no escape in bulk. WalkJson visits a value in text order with an explicit stack.
 * Its visitors give an upper bound from sizes alone, the exact length, or the text itself; a
 * variant of the text visitor also polls a stop flag. TJsonObjectView members hold or point to
 * their value, and its ToText reserves the upper bound before a single write pass.
 */
#include "common/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Utf8.h"

namespace quarvel {

namespace {

// 0: plain (copied as is), 1: short escape, 2: \u00XX, 3: start of a multi-byte sequence
constexpr std::array<unsigned char, 256> MakeClassTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c < 0x20) t[c] = 2;
        else if (c < 0x80) t[c] = 0;
        else t[c] = 3;
    }
    // This runs after the loop so that \b \t \n \f \r, which the loop put in class 2, get their
    // short escapes, and quote and backslash leave class 0.
    t['"'] = 1; t['\\'] = 1; t['\b'] = 1; t['\t'] = 1; t['\n'] = 1; t['\f'] = 1; t['\r'] = 1;
    return t;
}
constexpr auto kClass = MakeClassTable();
constexpr char kHex[] = "0123456789ABCDEF";

// Length of the run of plain characters at p, sixteen (or eight) bytes at a
// time: Base64 attachments of tens of MiB are one long run, and a byte-wise
// scan would dominate the whole serialisation.
inline std::size_t PlainRunLength(const char* p, const char* end) noexcept {
    const char* q = p;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i blank = _mm_set1_epi8(0x20);
    while (end - q >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // A signed compare flags bytes below 0x20 and from 0x80 upward at once.
        const __m128i special = _mm_or_si128(_mm_cmpgt_epi8(blank, x),
                                             _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
        const int mask = _mm_movemask_epi8(special);
        // The lowest set mask bit is the first flagged byte of these sixteen. For example, mask
        // 0b1000 gives ctz 3, so the run ends three bytes into this block.
        if (mask) return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(__builtin_ctz(mask));
        q += 16;
    }
#else
    // Each term sets a lane's high bit for a byte from 0x80 upward, for a borrow below 0x20, or
    // for a lane that is zero after the XOR with quote or backslash.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (end - q >= 8) {
        std::uint64_t x;
        std::memcpy(&x, q, 8);
        const std::uint64_t quote = x ^ (kOnes * '"');
        const std::uint64_t backslash = x ^ (kOnes * '\\');
        const std::uint64_t special = (x & kHigh) | ((x - kOnes * 0x20) & ~x & kHigh) |
                                      ((quote - kOnes) & ~quote & kHigh) | ((backslash - kOnes) & ~backslash & kHigh);
        // A flagged word only stops the eight-byte loop with q at its start. The byte loop below
        // then finds the exact end, so an eager flag costs speed, not correctness.
        if (special) break;
        q += 8;
    }
#endif
    while (q < end && kClass[static_cast<unsigned char>(*q)] == 0) ++q;
    return static_cast<std::size_t>(q - p);
}

inline void AppendUnit(std::string& out, unsigned unit) {
    char buf[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                   kHex[unit & 0xF]};
    out.append(buf, 6);
}

inline char ShortEscape(unsigned char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        // This is only reached for class 1 bytes, so the default stands for '\r', the one short
        // escape not listed.
        default: return 'r';
    }
}

void AppendNumber(std::string& out, const Json& v) {
    char buf[32];
    std::to_chars_result r{};
    // The second test keeps unsigned values off the signed branch, so each integer kind is
    // formatted through its own 64-bit type without a sign change.
    if (v.is_number_integer() && !v.is_number_unsigned()) r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
    else if (v.is_number_unsigned()) r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
    else {
        const double d = v.get<double>();
        // JSON has no NaN or infinity, so such a double is written as null, and NumberLength
        // counts the 4 bytes of that too.
        if (!std::isfinite(d)) { out += "null"; return; }
        r = std::to_chars(buf, buf + sizeof buf, d);
    }
    out.append(buf, r.ptr);
}

// Measures by formatting into a scratch string, so the count matches AppendNumber's output
// exactly.
std::size_t NumberLength(const Json& v) {
    std::string tmp;
    AppendNumber(tmp, v);
    return tmp.size();
}

}  // namespace

std::size_t JsonStringTextLength(std::string_view text) noexcept {
    std::size_t n = 2;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const std::size_t run = PlainRunLength(p, end);
        n += run;
        p += run;
        if (p >= end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (kClass[c]) {
            case 1: n += 2; ++p; break;
            case 2: n += 6; ++p; break;
            default: {
                char32_t cp;
                p += DecodeUtf8(p, end, cp);
                n += cp > 0xFFFF ? 12 : 6;
            }
        }
    }
    return n;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // Fast path: long runs of plain ASCII (Base64 attachments) go in bulk.
        const std::size_t run = PlainRunLength(p, end);
        if (run) out.append(p, run);
        p += run;
        if (p >= end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (kClass[c]) {
            case 1: out.push_back('\\'); out.push_back(ShortEscape(c)); ++p; break;
            case 2: AppendUnit(out, c); ++p; break;
            default: {
                char32_t cp;
                p += DecodeUtf8(p, end, cp);
                if (cp > 0xFFFF) {
                    cp -= 0x10000;
                    AppendUnit(out, 0xD800 + static_cast<unsigned>(cp >> 10));
                    AppendUnit(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
                } else {
                    AppendUnit(out, static_cast<unsigned>(cp));
                }
            }
        }
    }
    out.push_back('"');
}

namespace {

// Walks a value in text order without recursion: a value held by the program
// may come from outside, and its depth must never decide the stack's depth.
// The visitor sees Open/Close of each object and array, a Comma between
// members, each object key, and every other value as a Scalar.
template <class TVisitor>
void WalkJson(const Json& root, TVisitor& visitor) {
    struct Frame {
        Json::const_iterator Next, End;
        bool Object;
        bool First;
    };
    std::vector<Frame> stack;
    const Json* current = &root;
    while (true) {
        if (current->is_object() || current->is_array()) {
            const bool object = current->is_object();
            visitor.Open(*current);
            // An empty container is closed at once and never stacked, so every pushed frame has at
            // least one member left.
            if (current->empty()) visitor.Close(object);
            else stack.push_back(Frame{current->cbegin(), current->cend(), object, true});
        } else {
            visitor.Scalar(*current);
        }
        current = nullptr;
        // Closes and pops every finished container, several in a row if needed, until some frame
        // yields its next member or the stack is empty.
        while (!current) {
            if (stack.empty()) return;
            Frame& frame = stack.back();
            if (frame.Next == frame.End) {
                visitor.Close(frame.Object);
                stack.pop_back();
                continue;
            }
            if (!frame.First) visitor.Comma();
            frame.First = false;
            if (frame.Object) visitor.Key(frame.Next.key());
            current = &*frame.Next;
            ++frame.Next;
        }
    }
}

// Over-estimates without scanning bytes. Open counts both brackets plus one comma per member,
// which is one too many. A key counts six per byte plus quotes and colon. A non-string scalar
// counts 32, enough for any number written here and for true, false or null.
struct TUpperBoundVisitor {
    std::size_t N = 0;
    void Open(const Json& container) { N += 2 + container.size(); }
    void Close(bool) {}
    void Comma() {}
    void Key(const std::string& key) { N += 6 * key.size() + 3; }
    // Every input byte gives at most six output characters (\u00XX, or half a
    // surrogate pair for each of two bytes of a four-byte sequence).
    void Scalar(const Json& v) { N += v.is_string() ? 6 * v.get_ref<const std::string&>().size() + 2 : 32; }
};

// Exact count: one per bracket and comma, a key's escaped length plus its colon, and each scalar
// as written. For example, [true,12] gives 1+4+1+2+1 = 9.
struct TLengthVisitor {
    std::size_t N = 0;
    void Open(const Json&) { ++N; }
    void Close(bool) { ++N; }
    void Comma() { ++N; }
    void Key(const std::string& key) { N += JsonStringTextLength(key) + 1; }
    void Scalar(const Json& v) {
        switch (v.type()) {
            case Json::value_t::string: N += JsonStringTextLength(v.get_ref<const std::string&>()); break;
            case Json::value_t::boolean: N += v.get<bool>() ? 4 : 5; break;
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned:
            case Json::value_t::number_float: N += NumberLength(v); break;
            default: N += 4;  // null, discarded, binary
        }
    }
};

struct TTextVisitor {
    std::string& Out;
    void Open(const Json& container) { Out.push_back(container.is_object() ? '{' : '['); }
    void Close(bool object) { Out.push_back(object ? '}' : ']'); }
    void Comma() { Out.push_back(','); }
    void Key(const std::string& key) {
        AppendJsonString(Out, key);
        Out.push_back(':');
    }
    void Scalar(const Json& v) {
        switch (v.type()) {
            case Json::value_t::string: AppendJsonString(Out, v.get_ref<const std::string&>()); break;
            case Json::value_t::boolean: Out += v.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned:
            case Json::value_t::number_float: AppendNumber(Out, v); break;
            default: Out += "null";
        }
    }
};

// The text visitor that asks a flag every few thousand values.
struct TStoppableTextVisitor : TTextVisitor {
    const std::atomic<bool>& Stop;
    unsigned Values = 0;
    void Ask() {
        // Only every 4096th Open or Scalar loads the flag, so a cancel is noticed within about
        // that many values. The throw leaves Out holding partial text.
        if (++Values % 4096 == 0 && Stop.load(std::memory_order_relaxed)) throw EJsonTextStopped{};
    }
    void Open(const Json& container) {
        Ask();
        TTextVisitor::Open(container);
    }
    void Scalar(const Json& v) {
        Ask();
        TTextVisitor::Scalar(v);
    }
};

void AppendJsonText(std::string& out, const Json& value, const std::atomic<bool>* stop) {
    // Each call builds a new visitor, so within a view every member value starts its own count of
    // 4096.
    if (!stop) return AppendJsonText(out, value);
    TStoppableTextVisitor visitor{{out}, *stop};
    WalkJson(value, visitor);
}

}  // namespace

std::size_t JsonTextUpperBound(const Json& value) {
    TUpperBoundVisitor visitor;
    WalkJson(value, visitor);
    return visitor.N;
}

std::size_t JsonTextLength(const Json& value) {
    TLengthVisitor visitor;
    WalkJson(value, visitor);
    return visitor.N;
}

void AppendJsonText(std::string& out, const Json& value) {
    TTextVisitor visitor{out};
    WalkJson(value, visitor);
}

std::string JsonToText(const Json& value) {
    std::string out;
    out.reserve(JsonTextLength(value));
    AppendJsonText(out, value);
    return out;
}

void TJsonObjectView::Add(std::string key, Json value) {
    members_.push_back(Member{std::move(key), std::move(value), nullptr});
}

// The owned slot stays an empty Json and value() prefers the pointer, so the referred value is
// read when text is written, not when it is added.
void TJsonObjectView::AddRef(std::string key, const Json& value) {
    members_.push_back(Member{std::move(key), Json(), &value});
}

// Linear scan in insertion order, so with duplicate keys the first one wins. A pointer to an owned
// value lasts only until the next Add, which may move members_.
const Json* TJsonObjectView::Find(std::string_view key) const {
    for (const auto& m : members_)
        if (m.key == key) return &m.value();
    return nullptr;
}

std::vector<std::string> TJsonObjectView::Keys() const {
    std::vector<std::string> keys;
    for (const auto& m : members_) keys.push_back(m.key);
    return keys;
}

std::size_t TJsonObjectView::TextLength() const {
    // Braces plus one comma between each two members, then each quoted key, its colon and its
    // value. For example, {"a":1} gives 2+0+3+1+1 = 7.
    std::size_t n = 2 + (members_.empty() ? 0 : members_.size() - 1);
    for (const auto& m : members_) n += JsonStringTextLength(m.key) + 1 + JsonTextLength(m.value());
    return n;
}

void TJsonObjectView::AppendTo(std::string& out) const { AppendTo(out, nullptr); }

void TJsonObjectView::AppendTo(std::string& out, const std::atomic<bool>* stop) const {
    out.push_back('{');
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out.push_back(',');
        AppendJsonString(out, members_[i].key);
        out.push_back(':');
        AppendJsonText(out, members_[i].value(), stop);
    }
    out.push_back('}');
}

std::size_t TJsonObjectView::TextUpperBound() const {
    std::size_t n = 2 + members_.size();
    for (const auto& m : members_) n += 6 * m.key.size() + 3 + JsonTextUpperBound(m.value());
    return n;
}

std::string TJsonObjectView::ToText() const {
    // One pass over the bytes: the buffer is reserved to an upper bound, which
    // costs address space only; memory is used just for what is written.
    std::string out;
    out.reserve(TextUpperBound());
    AppendTo(out);
    return out;
}

std::string TJsonObjectView::ToText(const std::atomic<bool>& stop) const {
    std::string out;
    // If EJsonTextStopped is raised, out is destroyed during unwinding, so no partial text reaches
    // the caller.
    out.reserve(TextUpperBound());
    AppendTo(out, &stop);
    return out;
}

}  // namespace quarvel
