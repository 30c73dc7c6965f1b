#pragma once
#include <string>
#include <string_view>

#include "common/Json.h"

namespace quarvel {

// Reads a member of a worker answer as text: a string gives its value, a number
// or a Boolean its JSON text; a missing member, null, an object or an array give
// the default. A non-object `obj` gives the default too.
std::string WorkerText(const Json& obj, std::string_view name, std::string_view def = {});

// None or JSON null give the empty text, a string its value, every other value
// its JSON text in the system's form.
std::string JsonValueToText(const Json* value);
inline std::string JsonValueToText(const Json& value) { return JsonValueToText(&value); }

}  // namespace quarvel
