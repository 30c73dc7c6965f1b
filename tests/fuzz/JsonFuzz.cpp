// The JSON reader on any bytes: a value or nullopt, in time linear in the
// text (objects of many members, names given many times, deep nesting and
// broken UTF-8 among the seeds). A value's text reads back to the same text,
// every member of every object is found by its name at its place,
// and a parse cancelled at any question ends with nothing.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/JsonRead.h"
#include "common/JsonWriter.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

namespace {

// Every member found by its name, each name once, without recursion.
bool MembersFoundByName(const Json& root) {
    std::vector<const Json*> open{&root};
    while (!open.empty()) {
        const Json* value = open.back();
        open.pop_back();
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                const auto found = value->find(it.key());
                if (found == value->end() || &*found != &*it) return false;
                open.push_back(&*it);
            }
        } else if (value->is_array()) {
            for (const Json& item : *value) open.push_back(&item);
        }
    }
    return true;
}

}  // namespace

QUARVEL_FUZZ_TARGET(Json) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> value = ParseJsonLenient(text);
    if (value) {
        if (!MembersFoundByName(*value)) std::abort();
        const std::string written = JsonToText(*value);
        const std::optional<Json> again = ParseJsonLenient(written);
        if (!again || JsonToText(*again) != written) std::abort();
    }
    // Cancelled at the question the first byte picks.
    const int stopAt = size == 0 ? 1 : 1 + data[0] % 4;
    int questions = 0;
    if (ParseJsonLenient(text, [&] { return ++questions >= stopAt; }) && questions >= stopAt) std::abort();
    return 0;
}
