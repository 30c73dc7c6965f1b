#pragma once
// Until the tool layer is merged: the consent records exactly as it declares them.
#include <string>
#include <vector>

namespace quarvel {

struct TAssistantConfirmRow {
    std::string Name;
    std::string OldValue;
    std::string NewValue;
    bool HasOld = false;
};

struct TAssistantConfirmInfo {
    std::string Kind;
    std::string Title;
    std::string Headline;
    std::string Subline;
    std::vector<TAssistantConfirmRow> Rows;
    std::string Details;
    std::string Scope;
};

}  // namespace quarvel
