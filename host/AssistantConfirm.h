#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"

namespace quarvel {

// One line of a consent question: a field, association or item that changes.
struct TAssistantConfirmRow {
    std::string Name;
    std::string OldValue;
    std::string NewValue;
    bool HasOld = false;  // the present state could be read, so OldValue means something
};

// What a write tool asks the user to approve. Kind is "create", "update",
// "delete", "function" or "file"; Details is the whole question as plain text
// (lines joined by CR LF); Scope keys the "don't ask again" answer of a run.
struct TAssistantConfirmInfo {
    std::string Kind;
    std::string Title;
    std::string Headline;
    std::string Subline;
    std::vector<TAssistantConfirmRow> Rows;
    std::string Details;
    std::string Scope;
};

// The display names of an item list of the worker ("vorher", "nachher" ...),
// joined by "; "; the main entry is marked when there is more than one element.
std::string AssociationItemsText(const Json* value);
inline std::string AssociationItemsText(const Json& value) { return AssociationItemsText(&value); }

// A value as the consent panel shows it: trimmed, cut to 400 characters, "(leer)" when empty.
std::string ShortText(std::string_view text);

// The consent title of a rich-text write by its mode.
std::string RichTextModeText(std::string_view mode);

}  // namespace quarvel
