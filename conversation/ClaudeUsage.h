#pragma once
#include <atomic>
#include <string>

namespace quarvel {

// Token counts of one answer or summed over a conversation.
struct TClaudeUsage {
    int InputTokens = 0;
    int OutputTokens = 0;
    int CacheReadTokens = 0;
    int CacheCreationTokens = 0;

    void Clear() { *this = TClaudeUsage{}; }
    std::string AsText() const;
    bool operator==(const TClaudeUsage&) const = default;
};

// The client's counters: written by the turn's thread, read by the UI thread
// while the turn runs, so each field is atomic.
class TAtomicClaudeUsage {
public:
    TClaudeUsage Load() const;
    void Store(const TClaudeUsage& value);
    void Add(const TClaudeUsage& value);

private:
    std::atomic<int> input_{0}, output_{0}, cacheRead_{0}, cacheCreation_{0};
};

}  // namespace quarvel
