#include "tests/memory/StoreFactories.h"

#include "conversation/unitLocalMemoryStore.h"
#include "conversation/unitSQLiteMemoryStore.h"

namespace quarvel::testing {

std::vector<TStoreKind> AllStoreKinds() {
    return {
        {"Folder", [](const std::filesystem::path& folder) -> std::unique_ptr<TMemoryStore> {
             return std::make_unique<TLocalMemoryStore>(folder / "memories");
         }},
        {"SQLite", [](const std::filesystem::path& folder) -> std::unique_ptr<TMemoryStore> {
             return std::make_unique<TSQLiteMemoryStore>(folder / "archiv.db", "Testdatenbank");
         }},
    };
}

}  // namespace quarvel::testing
