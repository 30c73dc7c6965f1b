#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"
#include "conversation/MemoryStore.h"

namespace quarvel {

class TRestClient;

// Memory files kept in the host database through the worker's memory endpoints.
// The worker decides what the paths mean and who may change them; this store
// only refuses what every store refuses (paths the memory tool would not take,
// a file below a file, a directory moved into itself), and reads texts with LF
// line breaks whatever the worker keeps.
class TRestMemoryStore final : public TMemoryStore {
public:
    // The client must outlive the store (it is the bridge's signed-in client).
    TRestMemoryStore(TRestClient& client, std::string description, std::vector<std::string> areas);

    // Whether the worker offers its memory; never raises: a failure becomes the
    // reason ("keine Verbindung" without a client).
    static bool Probe(TRestClient* client, std::string& description, std::string& reason,
                      std::vector<std::string>& areas);

    std::string Description() override;
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    std::string ReadFile(const std::string& path) override;
    void WriteFile(const std::string& path, const std::string& text) override;
    void DeleteFile(const std::string& path) override;
    void DeleteDirectory(const std::string& path) override;
    void Rename(const std::string& oldPath, const std::string& newPath) override;
    void ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) override;

    const std::vector<std::string>& Areas() const { return areas_; }

    // "memory/" + kind + "?path=" + the percent-encoded path.
    static std::string MemoryURL(std::string_view kind, std::string_view path);

private:
    Json GetObject(const std::string& relativeUrl);
    void PostObject(const std::string& relativeUrl, const Json& body);
    Json Exists(const std::string& normalized);

    TRestClient& client_;
    std::string description_;
    std::vector<std::string> areas_;
};

}  // namespace quarvel
