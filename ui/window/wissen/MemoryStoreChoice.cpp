/*
 * Picks the memory store after a login. The worker's REST store is used when its probe succeeds;
 * otherwise an SQLite store in the archive file is set, which reports its opening through a
 * callback. FOpening numbers each choice, so only the latest store's callback is acted on.
 * MemoryLayoutHint supplies the area description only while the REST store is active.
 */
#include "ui/window/wissen/MemoryStoreChoice.h"

#include <memory>
#include <vector>

#include "common/Sqlite.h"
#include "conversation/ClaudeMemoryTool.h"
#include "conversation/SQLiteMemoryStore.h"
#include "host/RestMemoryStore.h"

namespace quarvel {

namespace {

// Returned only while a TRestMemoryStore is the memory tool's store.
const char* const kLayoutHint =
    "Das Gedächtnis liegt in der VEXO/Objects-Datenbank und hat vier Bereiche: /memories/global (Wissen für alle "
    "Anwender dieser Datenbank, schreiben dürfen nur Administratoren), /memories/kurstyp/<Kurstyp> (Wissen zu einem "
    "Kurstyp, view /memories/kurstyp zeigt die Kurstypen mit Wissen), /memories/gruppe/<Anwendergruppe> (Wissen einer "
    "Anwendergruppe, nur für Mitglieder) und /memories/persoenlich (nur für den angemeldeten Anwender). Lege Wissen "
    "zum Kunden und seinen Konventionen unter global ab (wenn du das darfst, sonst unter persoenlich), Wissen zu einem "
    "Kurstyp unter kurstyp/<Name>, Vorlieben des Anwenders unter persoenlich; wenige Dateien je Bereich (z.B. "
    "/memories/persoenlich/vorlieben.md, /memories/global/konventionen.md).";

}  // namespace

TMemoryStoreChoice::TMemoryStoreChoice(TMemoryStoreChoiceContext context, QObject* parent)
    : QObject(parent), FContext(std::move(context)) {}

void TMemoryStoreChoice::Choose(TRestClient* client, const std::string& databaseName,
                                const std::filesystem::path& archiveFile) {
    TClaudeMemoryTool& memory = FContext.Memory();
    // Counted before probing, so a pending callback from an earlier SQLite store is stale even
    // when the REST store wins.
    const std::uint64_t opening = ++FOpening;
    std::string description;
    std::string reason;
    std::vector<std::string> areas;
    // On failure, reason keeps why the worker's memory was unusable, for the log line below.
    if (TRestMemoryStore::Probe(client, description, reason, areas)) {
        memory.SetStore(std::make_unique<TRestMemoryStore>(*client, description, std::move(areas)));
        FContext.Log("Gedächtnis: " + description);
        return;
    }
    // The callback carries this choice's number and is queued into this object's event loop
    // instead of running inside the store's callback.
    auto store = std::make_unique<TSQLiteMemoryStore>(
        archiveFile, MemoryScopeName(databaseName), [this, opening](std::exception_ptr failure) {
            // The store belongs to the window's memory tool, which goes before this choice.
            QMetaObject::invokeMethod(
                this, [this, opening, failure] { StoreOpened(opening, failure); }, Qt::QueuedConnection);
        });
    // Read before the store is moved into the memory tool.
    const std::string text = store->Description();
    // A store that is not open right away is waiting for a lock, which is logged once here.
    const bool locked = !store->IsOpen();
    memory.SetStore(std::move(store));
    FContext.Log(reason.empty() ? "Gedächtnis: " + text
                                : "Gedächtnis: " + text + " (in der Datenbank nicht verfügbar: " + reason + ")");
    if (locked)
        FContext.Log("Gedächtnis: „" + archiveFile.filename().string() +
                     "“ ist von einem anderen Programm gesperrt; das Gedächtnis wird geöffnet, sobald die Sperre endet.");
}

void TMemoryStoreChoice::StoreOpened(std::uint64_t opening, const std::exception_ptr& failure) {
    // An answer for a store that has been replaced since counts no more.
    auto* store = dynamic_cast<TSQLiteMemoryStore*>(FContext.Memory().Store());
    // Also stale when the current store is not an SQLite store.
    if (opening != FOpening || !store) return;
    const std::string file = store->FileName().filename().string();
    if (failure) {
        try {
            // Rethrown only to pick a handler by type; the SQLite error is tried first.
            std::rethrow_exception(failure);
        } catch (const ESqliteError& e) {
            // The lock outlasted one wait: that was logged once when it began,
            // and the next use tries again without another line.
            if (!e.IsLocked())
                FContext.Log("Gedächtnis: „" + file + "“ konnte nicht geöffnet werden: " + e.what() +
                             "; die nächste Verwendung versucht es erneut.");
        } catch (const std::exception& e) {
            FContext.Log("Gedächtnis: „" + file + "“ konnte nicht geöffnet werden: " + e.what() +
                         "; die nächste Verwendung versucht es erneut.");
        }
        // A failed open does not call Opened.
        return;
    }
    FContext.Log("Gedächtnis: „" + file + "“ geöffnet.");
    // Opened is optional.
    if (FContext.Opened) FContext.Opened();
}

std::string TMemoryStoreChoice::MemoryLayoutHint() const {
    // Empty for an SQLite store or no store at all.
    return dynamic_cast<TRestMemoryStore*>(FContext.Memory().Store()) ? kLayoutHint : std::string();
}

}  // namespace quarvel
