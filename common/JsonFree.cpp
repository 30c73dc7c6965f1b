#include "common/JsonFree.h"

#include <cstddef>
#include <vector>

namespace quarvel {

namespace {

bool HoldsChildren(const Json& value) { return value.is_structured() && !value.empty(); }

// True when no child of the container holds children of its own: emptying it
// then frees each child on its own, and nlohmann's destructor builds no stack.
bool IsFlat(const Json& container) {
    if (container.is_array()) {
        for (const Json& child : container.get_ref<const Json::array_t&>())
            if (HoldsChildren(child)) return false;
    } else {
        for (const auto& member : container.get_ref<const Json::object_t&>())
            if (HoldsChildren(member.second)) return false;
    }
    return true;
}

void EmptyFlat(Json& container) noexcept {
    if (container.is_array()) container.get_ref<Json::array_t&>().clear();
    else container.get_ref<Json::object_t&>().clear();
    container = nullptr;
}

// The child at `place` of an array or an object.
Json& ChildAt(Json& container, std::size_t place) {
    if (container.is_array()) return container.get_ref<Json::array_t&>()[place];
    return (container.get_ref<Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(place))->second;
}

}  // namespace

void FreeJson(Json& value) noexcept {
    if (!HoldsChildren(value) || IsFlat(value)) {
        if (value.is_structured()) EmptyFlat(value);
        else value = nullptr;
        return;
    }
    // The containers on the way down from the value, each with the place of
    // the child to look at next; flat children are freed where they are.
    struct TFrame {
        Json* Container;
        std::size_t Next;
    };
    std::vector<TFrame> open;
    try {
        open.push_back({&value, 0});
        while (!open.empty()) {
            const std::size_t top = open.size() - 1;
            Json& container = *open[top].Container;
            const std::size_t size = container.size();
            std::size_t next = open[top].Next;
            Json* deeper = nullptr;
            for (; next < size && !deeper; ++next) {
                Json& child = ChildAt(container, next);
                if (!HoldsChildren(child)) continue;
                if (IsFlat(child)) EmptyFlat(child);
                else deeper = &child;
            }
            open[top].Next = next;
            if (deeper) {
                open.push_back({deeper, 0});
                continue;
            }
            EmptyFlat(container);
            open.pop_back();
        }
    } catch (...) {
        // No room for a deeper frame: nlohmann's destructor frees the rest.
        value = nullptr;
    }
}

}  // namespace quarvel
