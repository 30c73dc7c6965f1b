/*
 * Turns worker answer members and loose JSON values into text. Strings keep their raw value,
 * numbers and Booleans go through JsonToText, and anything else falls back to the default or to
 * JSON text.
 */
#include "host/WorkerJson.h"

#include "common/JsonWriter.h"

namespace quarvel {

std::string WorkerText(const Json& obj, std::string_view name, std::string_view def) {
    if (!obj.is_object()) return std::string(def);
    const auto it = obj.find(name);
    if (it == obj.end()) return std::string(def);
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number() || it->is_boolean()) return JsonToText(*it);
    return std::string(def);
}

std::string JsonValueToText(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return JsonToText(*value);
}

}  // namespace quarvel
