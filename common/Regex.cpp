#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/Regex.h"

#include <pcre2.h>

namespace quarvel {

namespace {

constexpr std::uint32_t kMaxPairs = 16;
// Enough for every pattern of the system on documents of hundreds of megabytes;
// past it a pattern is backtracking without end on hostile input.
constexpr std::uint32_t kMatchLimit = 50'000'000;

// One match context, JIT stack and match data per thread: matching runs per
// cell of a workbook, so nothing is allocated per call.
struct TMatchState {
    pcre2_match_context* Context = nullptr;
    pcre2_jit_stack* Stack = nullptr;
    pcre2_match_data* Data = nullptr;
    TMatchState() {
        Context = pcre2_match_context_create(nullptr);
        Stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        Data = pcre2_match_data_create(kMaxPairs, nullptr);
        if (!Context || !Data) throw ERegexError("Speicher für die Textsuche fehlt");
        pcre2_set_match_limit(Context, kMatchLimit);
        if (Stack) pcre2_jit_stack_assign(Context, nullptr, Stack);
    }
    ~TMatchState() {
        pcre2_match_data_free(Data);
        if (Stack) pcre2_jit_stack_free(Stack);
        pcre2_match_context_free(Context);
    }
};

TMatchState& State() {
    thread_local TMatchState state;
    return state;
}

pcre2_code* Code(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

std::string_view TRegexMatch::Group(std::size_t n) const {
    if (n >= FCount || FOvector[2 * n] == PCRE2_UNSET) return {};
    return FSubject.substr(FOvector[2 * n], FOvector[2 * n + 1] - FOvector[2 * n]);
}

std::size_t TRegexMatch::Begin(std::size_t n) const {
    return n < FCount && FOvector[2 * n] != PCRE2_UNSET ? FOvector[2 * n] : std::string_view::npos;
}

std::size_t TRegexMatch::End(std::size_t n) const {
    return n < FCount && FOvector[2 * n] != PCRE2_UNSET ? FOvector[2 * n + 1] : std::string_view::npos;
}

// Patterns work on bytes, not in UTF mode: the subjects are files from outside,
// and a byte match can neither fail on nor read past a damaged sequence. Every
// pattern of the system is ASCII, so byte and character semantics agree.
TRegex::TRegex(std::string_view pattern, unsigned options) {
    std::uint32_t flags = 0;
    if (options & roDotAll) flags |= PCRE2_DOTALL;
    if (options & roIgnoreCase) flags |= PCRE2_CASELESS;
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &err,
                                     &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(err, buffer, sizeof buffer);
        throw ERegexError("Ungültiges Suchmuster: " + std::string(reinterpret_cast<char*>(buffer)));
    }
    // Without JIT (a hardened kernel may forbid executable memory) the
    // interpreter gives the same results, only slower.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    std::uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    if (captures + 1 > kMaxPairs) {
        pcre2_code_free(code);
        throw ERegexError("Suchmuster hat zu viele Gruppen");
    }
    FCode = code;
    FCaptures = captures;
}

TRegex::~TRegex() { pcre2_code_free(Code(FCode)); }

std::size_t TRegex::ForEach(std::string_view subject, const std::function<bool(const TRegexMatch&)>& onMatch,
                            std::size_t start) const {
    TMatchState& state = State();
    std::size_t count = 0;
    std::size_t pos = start;
    while (pos <= subject.size()) {
        const int rc = pcre2_match(Code(FCode), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos, 0,
                                   state.Data, state.Context);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {
            if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
                rc == PCRE2_ERROR_JIT_STACKLIMIT)
                throw ERegexError("Der Text ist zu verschachtelt, um ihn zu durchsuchen");
            throw ERegexError("Fehler bei der Textsuche (PCRE2-Code " + std::to_string(rc) + ")");
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(state.Data);
        // The callback may match other patterns, which reuse the match data.
        PCRE2_SIZE copy[2 * kMaxPairs];
        const std::size_t pairs = FCaptures + 1;
        for (std::size_t i = 0; i < 2 * pairs; ++i) copy[i] = i < 2 * static_cast<std::size_t>(rc) ? ov[i] : PCRE2_UNSET;
        TRegexMatch match;
        match.FSubject = subject;
        match.FOvector = copy;
        match.FCount = pairs;
        ++count;
        const std::size_t end = copy[1];
        pos = end > copy[0] ? end : end + 1;  // an empty match moves on by one byte
        if (!onMatch(match)) break;
    }
    return count;
}

bool TRegex::Search(std::string_view subject, std::string& group, std::size_t n, std::size_t start) const {
    bool found = false;
    ForEach(subject, [&](const TRegexMatch& m) {
        group.assign(m.Group(n));
        found = true;
        return false;
    }, start);
    if (!found) group.clear();
    return found;
}

bool TRegex::Matches(std::string_view subject) const {
    bool found = false;
    ForEach(subject, [&](const TRegexMatch&) {
        found = true;
        return false;
    });
    return found;
}

std::string TRegex::Replace(std::string_view subject, std::string_view replacement) const {
    std::string out;
    std::size_t last = 0;
    ForEach(subject, [&](const TRegexMatch& m) {
        if (out.empty()) out.reserve(subject.size());
        out.append(subject.substr(last, m.Begin() - last));
        out.append(replacement);
        last = m.End();
        return true;
    });
    if (last == 0 && out.empty()) return std::string(subject);
    out.append(subject.substr(last));
    return out;
}

}  // namespace quarvel
