#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "conversation/unitMemoryStore.h"

namespace quarvel::testing {

// One kind of memory store for the shared contract suite: builds a fresh, empty
// store whose files live below `folder`.
struct TStoreKind {
    std::string Name;
    std::function<std::unique_ptr<TMemoryStore>(const std::filesystem::path& folder)> Make;
};

std::vector<TStoreKind> AllStoreKinds();

inline void PrintTo(const TStoreKind& kind, std::ostream* out) { *out << kind.Name; }

}  // namespace quarvel::testing
