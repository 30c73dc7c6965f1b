/*
 * Lists the store kinds the shared contract suite runs against: a folder store, a SQLite store
 * with and without an opened-event callback, and a REST store on a fake worker. Each Make builds a
 * fresh store below the given folder. Only the REST kind fills Keep, with a shared rig that holds
 * the worker and the signed-in client the store refers to.
 */
#include "tests/memory/StoreFactories.h"

#include "conversation/LocalMemoryStore.h"
#include "conversation/SQLiteMemoryStore.h"
#include "host/RestClient.h"
#include "host/RestMemoryStore.h"
#include "tests/fakes/FakeWorker.h"

namespace quarvel::testing {

std::vector<TStoreKind> AllStoreKinds() {
    return {
        {"Folder",
         [](const std::filesystem::path& folder) {
             return TStoreInstance{nullptr, std::make_unique<TLocalMemoryStore>(folder / "memories")};
         }},
        {"SQLite",
         [](const std::filesystem::path& folder) {
             return TStoreInstance{nullptr, std::make_unique<TSQLiteMemoryStore>(folder / "archiv.db", "Testdatenbank")};
         }},
        {"SQLiteWithoutLockWait",
         [](const std::filesystem::path& folder) {
             // Passing an opened-event callback, even one that ignores its argument, selects the
             // store's mode without lock waiting.
             return TStoreInstance{nullptr, std::make_unique<TSQLiteMemoryStore>(
                                                folder / "archiv.db", "Testdatenbank", [](std::exception_ptr) {})};
         }},
        {"Rest",
         [](const std::filesystem::path&) {
             // The worker and the signed-in client live as long as the store.
             struct TRig {
                 fakes::TFakeWorker Worker;
                 TRestClient Client;
             };
             // Converted to the shared_ptr<void> in Keep, the pointer still deletes a TRig, which
             // destroys Client before Worker.
             auto rig = std::make_shared<TRig>();
             rig->Client.Login(rig->Worker.BaseUrl(), "", fakes::TFakeWorker::kUser, fakes::TFakeWorker::kPassword);
             auto store = std::make_unique<TRestMemoryStore>(rig->Client, "Gedächtnis des Workers",
                                                             std::vector<std::string>{"global"});
             return TStoreInstance{rig, std::move(store)};
         }},
    };
}

}  // namespace quarvel::testing
