#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "conversation/MemoryStore.h"

namespace quarvel {
inline void PrintTo(const TMemoryEntry& e, std::ostream* out) {
    *out << "{" << e.Path << ", " << e.Size << (e.IsDirectory ? ", dir}" : "}");
}
}  // namespace quarvel

namespace quarvel::testing {

// A fresh, empty store and whatever it needs to live (a server, a client);
// Keep must outlive Store.
struct TStoreInstance {
    std::shared_ptr<void> Keep;
    std::unique_ptr<TMemoryStore> Store;
};

// One kind of memory store for the shared contract suite; its files live below
// `folder`.
struct TStoreKind {
    std::string Name;
    std::function<TStoreInstance(const std::filesystem::path& folder)> Make;
};

std::vector<TStoreKind> AllStoreKinds();

inline void PrintTo(const TStoreKind& kind, std::ostream* out) { *out << kind.Name; }

}  // namespace quarvel::testing
