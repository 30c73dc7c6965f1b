#pragma once
#include <nlohmann/json.hpp>

#include "common/JsonObjectMap.h"

namespace quarvel {
// Member order matters on the wire (request bodies are compared byte for byte),
// so every JSON value of the system keeps insertion order; its objects find
// members through an index (see TJsonObjectMap).
using Json = nlohmann::basic_json<TJsonObjectMap>;
}  // namespace quarvel
