/*
 * Builds the JSON Schema nodes of the tool catalogue. These are typed properties, arrays with an
 * item schema, objects open to extra members, object schemas with a required list, and the wrapper
 * that gives one tool its name, description and input_schema. Each builder returns a new object
 * and takes ownership of any Json passed by value.
 */
#include "host/ToolSchema.h"

namespace quarvel {

Json JsonSchemaProp(std::string_view type, std::string_view description) {
    Json node = Json::object();
    node["type"] = type;
    node["description"] = description;
    return node;
}

Json JsonSchemaArray(std::string_view description, Json items) {
    Json node = Json::object();
    node["type"] = "array";
    node["description"] = description;
    node["items"] = std::move(items);
    return node;
}

Json JsonSchemaOpenObject(std::string_view description) {
    Json node = Json::object();
    node["type"] = "object";
    node["description"] = description;
    // Lets the model send members the schema does not name.
    node["additionalProperties"] = true;
    return node;
}

Json JsonSchemaObject(const TSchemaMembers& properties, const std::vector<std::string>& required) {
    Json props = Json::object();
    // A property name that appears twice keeps the later schema, because the assignment
    // overwrites.
    for (const auto& [name, schema] : properties) props[name] = schema;
    Json node = Json::object();
    node["type"] = "object";
    node["properties"] = std::move(props);
    // Always present, and an empty array when nothing is required.
    node["required"] = Json::array();
    for (const auto& name : required) node["required"].push_back(name);
    return node;
}

Json ToolDefinition(std::string_view name, std::string_view description, Json schema) {
    Json node = Json::object();
    node["name"] = name;
    node["description"] = description;
    node["input_schema"] = std::move(schema);
    return node;
}

}  // namespace quarvel
