#pragma once
#include <nlohmann/json.hpp>

namespace quarvel {
// Member order matters on the wire (request bodies are compared byte for byte),
// so every JSON value of the system keeps insertion order.
using Json = nlohmann::ordered_json;
}  // namespace quarvel
