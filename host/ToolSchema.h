#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Json.h"

namespace quarvel {

// Builders of the schema nodes of the tool catalogue; members are written in
// the order the Messages interface documentation shows them.
using TSchemaMembers = std::vector<std::pair<std::string, Json>>;

Json JsonSchemaProp(std::string_view type, std::string_view description);
Json JsonSchemaArray(std::string_view description, Json items);
Json JsonSchemaOpenObject(std::string_view description);
Json JsonSchemaObject(const TSchemaMembers& properties, const std::vector<std::string>& required = {});
Json ToolDefinition(std::string_view name, std::string_view description, Json schema);

}  // namespace quarvel
