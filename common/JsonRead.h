#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Json.h"

namespace quarvel {

// Member readers with defaults: a missing member, null or a value of another
// type gives the default. Integers accept whole numbers of any JSON number kind.
// A non-object `obj` also gives the default.
std::string JsonStr(const Json& obj, std::string_view name, std::string_view def = {});
int JsonInt(const Json& obj, std::string_view name, int def = 0);
std::int64_t JsonInt64(const Json& obj, std::string_view name, std::int64_t def = 0);
bool JsonBool(const Json& obj, std::string_view name, bool def = false);

// The same by dotted path ("user.displayName"); every step must be an object.
const Json* JsonFindPath(const Json& obj, std::string_view path);
std::string JsonPathStr(const Json& obj, std::string_view path, std::string_view def = {});
int JsonPathInt(const Json& obj, std::string_view path, int def = 0);
std::int64_t JsonPathInt64(const Json& obj, std::string_view path, std::int64_t def = 0);
bool JsonPathBool(const Json& obj, std::string_view path, bool def = false);

// The member when it exists and is of the asked kind, else nullptr.
const Json* JsonObjectMember(const Json& obj, std::string_view name);
const Json* JsonArrayMember(const Json& obj, std::string_view name);

// Parses text leniently: invalid UTF-8 is read as U+FFFD. nullopt when the
// text is not JSON at all.
std::optional<Json> ParseJsonLenient(std::string_view text);

}  // namespace quarvel
