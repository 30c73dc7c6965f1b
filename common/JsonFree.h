#pragma once
#include "common/Json.h"

namespace quarvel {

// Frees all a value holds and leaves it null, in time and memory linear in the
// value and at any depth. nlohmann's own destructor first moves every
// descendant of a container onto one stack of its own, which for an answer of
// a million objects is a fresh block of many MiB written once and thrown away:
// most of the time its freeing takes. Here each container is emptied in place,
// deepest first, with a stack only as deep as the value.
void FreeJson(Json& value) noexcept;

}  // namespace quarvel
