#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/Exception.h"

namespace quarvel {

class ERegexError : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "ERegexError"; }
};

// Options of a pattern; UTF mode and ASCII character classes are always on.
enum TRegexOption : unsigned { roNone = 0, roDotAll = 1, roIgnoreCase = 2 };

// One match: the subject and the byte ranges of the groups (an unset group is empty).
class TRegexMatch {
public:
    std::string_view Group(std::size_t n) const;
    std::size_t Begin(std::size_t n = 0) const;
    std::size_t End(std::size_t n = 0) const;
    std::size_t GroupCount() const { return FCount; }

private:
    friend class TRegex;
    std::string_view FSubject;
    const std::size_t* FOvector = nullptr;
    std::size_t FCount = 0;
};

// A PCRE2 pattern compiled once (with JIT where the machine allows it), meant to
// live in a function-local static. The subject is matched as bytes that are not
// checked for UTF-8 validity, so damaged input cannot make a match fail as a
// whole; a match limit bounds the work on hostile input, and a limit hit raises.
class TRegex {
public:
    explicit TRegex(std::string_view pattern, unsigned options = roNone);
    ~TRegex();
    TRegex(const TRegex&) = delete;
    TRegex& operator=(const TRegex&) = delete;

    // Calls onMatch for each match from `start` on, in order; onMatch returns
    // false to stop. Returns the number of matches seen.
    std::size_t ForEach(std::string_view subject, const std::function<bool(const TRegexMatch&)>& onMatch,
                        std::size_t start = 0) const;
    // The first match at or after `start`; false when there is none.
    bool Search(std::string_view subject, std::string& group, std::size_t n = 1, std::size_t start = 0) const;
    bool Matches(std::string_view subject) const;  // anywhere in the subject
    // Every match replaced by `replacement` (taken literally).
    std::string Replace(std::string_view subject, std::string_view replacement) const;
    std::size_t CaptureCount() const { return FCaptures; }

private:
    void* FCode = nullptr;
    std::size_t FCaptures = 0;
};

}  // namespace quarvel
