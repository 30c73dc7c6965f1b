#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Deepest nesting of arrays and objects that text from outside (worker, model,
// files) may have. Deeper text is refused (the parse stops at the bound), so no value the
// program holds is deeper than this, and nothing that copies, compares or
// writes a value recursively can run out of stack.
inline constexpr std::size_t kJsonMaxDepth = 512;

// The nesting depth of the arrays and objects in a JSON text (brackets inside
// strings do not count); stops counting at limit + 1.
std::size_t JsonTextDepth(std::string_view text, std::size_t limit = kJsonMaxDepth);

// Parses text leniently: invalid UTF-8 is read as U+FFFD. nullopt when the
// text is not JSON at all or nests deeper than kJsonMaxDepth; this is the one
// way in for JSON from outside. The time is linear in the text. `cancelled`,
// when given, is asked before the parse and every few thousand values: once it
// says yes the parse ends at once with nullopt. What was built until then may
// be most of a large value, and freeing it takes a while: with `unfinished`
// given it goes there (see FreeJson), for a caller that must not wait for it.
std::optional<Json> ParseJsonLenient(std::string_view text, const std::function<bool()>& cancelled = {},
                                     Json* unfinished = nullptr);

}  // namespace quarvel
