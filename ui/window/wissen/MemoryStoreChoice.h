#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include <QObject>

namespace quarvel {

class TClaudeMemoryTool;
class TRestClient;

// What the choice needs of the window.
struct TMemoryStoreChoiceContext {
    std::function<TClaudeMemoryTool&()> Memory;
    std::function<void(const std::string& line)> Log;
    // The store chosen last has opened after another program's lock ended.
    std::function<void()> Opened;
};

// Which store keeps the model's notes after a login: the worker's memory when
// it offers one, else this database's rows in archiv.db. The window keeps the
// choice, so a login needs no Wissen page; the page lists what the store holds.
class TMemoryStoreChoice : public QObject {
public:
    explicit TMemoryStoreChoice(TMemoryStoreChoiceContext context, QObject* parent = nullptr);

    // A lock of another program on archiv.db does not stop the login: the
    // store waits for it beside the window and answers with the lock until
    // then; the lock is logged once.
    void Choose(TRestClient* client, const std::string& databaseName, const std::filesystem::path& archiveFile);
    // The areas of the worker's memory for the system prompt; empty for other stores.
    std::string MemoryLayoutHint() const;

private:
    void StoreOpened(std::uint64_t opening, const std::exception_ptr& failure);

    TMemoryStoreChoiceContext FContext;
    std::uint64_t FOpening = 0;  // the store chosen last; older news of an open count no more
};

}  // namespace quarvel
