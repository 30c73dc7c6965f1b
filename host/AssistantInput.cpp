/*
 * Member treats a missing member, a JSON null and a non-object input alike, so every reader below
 * falls back to its default or null in all three cases.
 */
#include <climits>

#include "common/Text.h"
#include "host/WorkerJson.h"
#include "host/AssistantTools.h"

namespace quarvel {

namespace {

const Json* Member(const Json* input, std::string_view name) {
    if (!input || !input->is_object()) return nullptr;
    const auto it = input->find(name);
    // A member set to null counts as absent: {"x": null} gives the default.
    if (it == input->end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

std::string TAssistantTools::InputStr(const Json* input, std::string_view name, std::string_view def) {
    const Json* value = Member(input, name);
    return value ? JsonValueToText(value) : std::string(def);
}

int TAssistantTools::InputInt(const Json* input, std::string_view name, int def) {
    std::int64_t value = 0;
    // Reading through text accepts both 42 and "42"; a value outside int, such as 3000000000,
    // gives def instead of being cut.
    if (!TryParseInt64(InputStr(input, name), value) || value < INT_MIN || value > INT_MAX) return def;
    return static_cast<int>(value);
}

bool TAssistantTools::InputBool(const Json* input, std::string_view name, bool def) {
    const Json* value = Member(input, name);
    if (!value) return def;
    if (value->is_boolean()) return value->get<bool>();
    const std::string text = AsciiLower(InputStr(input, name));
    // Text matches ignore ASCII case, so "Ja" and "TRUE" are true; any other present text, "no" or
    // "2" alike, gives false, not def.
    return text == "true" || text == "1" || text == "ja" || text == "yes";
}

const Json* TAssistantTools::InputArray(const Json* input, std::string_view name) {
    const Json* value = Member(input, name);
    // A member of the wrong kind gives null, the same as an absent one.
    return value && value->is_array() ? value : nullptr;
}

const Json* TAssistantTools::InputObject(const Json* input, std::string_view name) {
    const Json* value = Member(input, name);
    return value && value->is_object() ? value : nullptr;
}

}  // namespace quarvel
