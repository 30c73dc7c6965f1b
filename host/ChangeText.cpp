/*
 * Builds the change lists of consent questions for object writes: ChangeSummary as indented text
 * lines, ChangeRows as rows pairing new values with those read from the object's current state.
 * Property values are shown as their text; association values get display names from the bridge,
 * so the bridge is needed as soon as an association is listed.
 */
#include "common/JsonRead.h"
#include "common/Text.h"
#include "host/KYBridge.h"
#include "host/WorkerJson.h"
#include "host/AssistantTools.h"

namespace quarvel {

namespace {

constexpr const char* kCrLf = "\r\n";

// Names are compared after Unicode folding, so "Name" and "NAME" match.
bool SameName(std::string_view a, std::string_view b) { return UnicodeFold(a) == UnicodeFold(b); }

}  // namespace

std::string TAssistantTools::ChangeSummary(std::string_view className, const Json* properties,
                                           const Json* associations) {
    std::string s;
    if (properties && properties->is_object())
        for (auto it = properties->begin(); it != properties->end(); ++it)
            s += "  " + it.key() + " = " + JsonValueToText(*it) + kCrLf;
    if (associations && associations->is_object())
        for (auto it = associations->begin(); it != associations->end(); ++it)
            s += "  " + it.key() + ": " + RequireBridge().AssociationTargetDisplayName(className, it.key(), &*it) +
                 kCrLf;
    return s;
}

std::vector<TAssistantConfirmRow> TAssistantTools::ChangeRows(std::string_view className, const Json* properties,
                                                              const Json* associations, const Json* current) {
    // When current lacks properties or associations, the rows of that part keep HasOld false.
    const Json* currentProps = current ? JsonObjectMember(*current, "properties") : nullptr;
    const Json* currentAssocs = current ? JsonArrayMember(*current, "associations") : nullptr;
    std::vector<TAssistantConfirmRow> rows;
    if (properties && properties->is_object())
        for (auto it = properties->begin(); it != properties->end(); ++it) {
            TAssistantConfirmRow row;
            row.Name = it.key();
            row.NewValue = JsonValueToText(*it);
            if (currentProps) {
                // HasOld is set once the current properties could be read, even when no name
                // matches; OldValue then stays empty.
                row.HasOld = true;
                for (auto old = currentProps->begin(); old != currentProps->end(); ++old)
                    if (SameName(old.key(), it.key())) row.OldValue = JsonValueToText(*old);
            }
            rows.push_back(std::move(row));
        }
    if (associations && associations->is_object())
        for (auto it = associations->begin(); it != associations->end(); ++it) {
            TAssistantConfirmRow row;
            row.Name = it.key();
            row.NewValue = RequireBridge().AssociationTargetDisplayName(className, it.key(), &*it);
            if (currentAssocs) {
                row.HasOld = true;
                for (const Json& old : *currentAssocs) {
                    // Entries that are not objects or name another association are skipped; the
                    // last matching entry wins.
                    if (!old.is_object() || !SameName(WorkerText(old, "name"), it.key())) continue;
                    // A missing display_name is passed on as null.
                    row.OldValue = JsonValueToText(old.contains("display_name") ? &old["display_name"] : nullptr);
                    const Json* items = JsonArrayMember(old, "items");
                    // The items follow only when there are some: display "Müller" with items A
                    // (main) and B gives "Müller; A (Haupteintrag); B".
                    if (items && !items->empty()) row.OldValue += "; " + AssociationItemsText(items);
                }
            }
            rows.push_back(std::move(row));
        }
    return rows;
}

}  // namespace quarvel
