#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"

namespace quarvel {

// The system's JSON text form: compact, members in insertion order, `\"` `\\`
// `\b \t \n \f \r`, every other character below U+0020 and every UTF-16 unit
// from U+0080 upward as \uXXXX with upper-case hex, slash and DEL unescaped.
// Invalid UTF-8 becomes U+FFFD. The output is pure ASCII.
std::size_t JsonStringTextLength(std::string_view text) noexcept;
void AppendJsonString(std::string& out, std::string_view text);
std::size_t JsonTextLength(const Json& value);       // exact, scans every byte
std::size_t JsonTextUpperBound(const Json& value);   // no byte scan: sizes only
void AppendJsonText(std::string& out, const Json& value);
std::string JsonToText(const Json& value);

// Raised by a text build told to stop before it was done.
struct EJsonTextStopped {};

// A JSON object whose members either hold their value or refer to a value that
// lives elsewhere. Request bodies use it so that a long history or a large
// attachment is serialised straight from where it is kept, never copied.
class TJsonObjectView {
public:
    void Add(std::string key, Json value);
    void AddRef(std::string key, const Json& value);  // value must outlive the view
    const Json* Find(std::string_view key) const;
    std::vector<std::string> Keys() const;

    std::size_t TextLength() const;
    std::size_t TextUpperBound() const;
    void AppendTo(std::string& out) const;
    std::string ToText() const;  // one buffer, never reallocated
    // The same, asking `stop` every few thousand values: a request of a
    // million values is not written to its end after a cancel. Raises
    // EJsonTextStopped once `stop` is set.
    std::string ToText(const std::atomic<bool>& stop) const;

private:
    void AppendTo(std::string& out, const std::atomic<bool>* stop) const;
    struct Member {
        std::string key;
        Json owned;
        const Json* ref = nullptr;
        const Json& value() const { return ref ? *ref : owned; }
    };
    std::vector<Member> members_;
};

}  // namespace quarvel
