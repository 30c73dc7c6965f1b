#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "archive/ChatArchive.h"

namespace quarvel {

// The one-line preview of a question, answer or error in the archive list: of
// a long text only its start, ending with "…".
constexpr std::size_t kArchivePreviewBytes = 600;
std::string ArchivePreviewText(const std::string& text);

// What a list row shows of its turn, prepared beside the window so that the
// window only draws it.
struct TArchiveRowText {
    std::string Question;     // preview of the question
    std::string Second;       // preview of the answer, or "Fehler: " and the error's
    std::string DatabaseKey;  // the database name case-folded (the filter compares these)
};

TArchiveRowText MakeArchiveRowText(const TArchiveEntry& entry);
std::vector<TArchiveRowText> MakeArchiveRowTexts(const std::vector<TArchiveEntry>& entries);

}  // namespace quarvel
