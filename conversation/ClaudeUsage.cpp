/*
 * Formats token counts for the log and keeps the client's running totals in four separate atomics.
 * Load, Store and Add make each field atomic on its own but not the four together, so a reader
 * running alongside Add may see totals that are only partly updated.
 */
#include "conversation/ClaudeUsage.h"

#include <fmt/format.h>

namespace quarvel {

std::string TClaudeUsage::AsText() const {
    return fmt::format("Eingabe {}, Ausgabe {}, Cache gelesen {}, Cache angelegt {} Token", InputTokens, OutputTokens,
                       CacheReadTokens, CacheCreationTokens);
}

TClaudeUsage TAtomicClaudeUsage::Load() const {
    return {input_.load(), output_.load(), cacheRead_.load(), cacheCreation_.load()};
}

void TAtomicClaudeUsage::Store(const TClaudeUsage& value) {
    input_ = value.InputTokens;
    output_ = value.OutputTokens;
    cacheRead_ = value.CacheReadTokens;
    cacheCreation_ = value.CacheCreationTokens;
}

void TAtomicClaudeUsage::Add(const TClaudeUsage& value) {
    input_ += value.InputTokens;
    output_ += value.OutputTokens;
    cacheRead_ += value.CacheReadTokens;
    cacheCreation_ += value.CacheCreationTokens;
}

}  // namespace quarvel
