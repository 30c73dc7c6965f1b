/*
 * Provides a memory store over the worker's "memory" endpoints. Reads go through GetObject as GETs
 * on "memory/<kind>?path=…", and changes go through PostObject as POSTs with a JSON body. Each
 * answer must be a JSON object, or the call raises ERestError with code "BadResponse". Every path
 * goes through CheckedPath before a request. Writes, directory deletes and renames also pass their
 * own check first. Probe asks "memory" for availability, description, reason and areas before a
 * store is built.
 */
#include "host/RestMemoryStore.h"

#include "common/JsonRead.h"
#include "host/RestClient.h"
#include "host/WorkerJson.h"

namespace quarvel {

namespace {

constexpr const char* kDefaultDescription = "VEXO/Objects-Datenbank";

[[noreturn]] void UnexpectedAnswer(const std::string& relativeUrl) {
    throw ERestError(0, "BadResponse", "Error: Unerwartete Antwort des diZoruVezizes auf " + relativeUrl);
}

}  // namespace

TRestMemoryStore::TRestMemoryStore(TRestClient& client, std::string description, std::vector<std::string> areas)
    : client_(client), description_(std::move(description)), areas_(std::move(areas)) {}

// Returns false with a reason when there is no client, the request fails or the answer is not an
// object. Otherwise the answer's "available" flag decides. The description falls back to
// kDefaultDescription, and the reason is filled even when the store is available.
bool TRestMemoryStore::Probe(TRestClient* client, std::string& description, std::string& reason,
                             std::vector<std::string>& areas) {
    description.clear();
    reason.clear();
    areas.clear();
    if (!client) {
        reason = "keine Verbindung";
        return false;
    }
    TRestAnswer answer;
    try {
        answer = client->Get("memory");
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
    if (!answer || !answer->is_object()) {
        reason = "unerwartete Antwort";
        return false;
    }
    description = JsonStr(*answer, "description", kDefaultDescription);
    reason = JsonStr(*answer, "reason");
    if (const Json* list = JsonArrayMember(*answer, "areas")) {
        for (const Json& area : *list) areas.push_back(JsonValueToText(area));
    }
    return JsonBool(*answer, "available");
}

std::string TRestMemoryStore::MemoryURL(std::string_view kind, std::string_view path) {
    // The path is percent-encoded, so "&" or spaces in it stay part of the query value.
    return "memory/" + std::string(kind) + "?path=" + TRestClient::EncodeURLPart(path);
}

Json TRestMemoryStore::GetObject(const std::string& relativeUrl) {
    TRestAnswer answer = client_.Get(relativeUrl);
    if (!answer || !answer->is_object()) UnexpectedAnswer(relativeUrl);
    return std::move(*answer);
}

void TRestMemoryStore::PostObject(const std::string& relativeUrl, const Json& body) {
    const TRestAnswer answer = client_.Post(relativeUrl, body);
    if (!answer || !answer->is_object()) UnexpectedAnswer(relativeUrl);
}

Json TRestMemoryStore::Exists(const std::string& normalized) { return GetObject(MemoryURL("exists", normalized)); }

std::string TRestMemoryStore::Description() { return description_; }

bool TRestMemoryStore::FileExists(const std::string& path) { return JsonBool(Exists(CheckedPath(path)), "file"); }

bool TRestMemoryStore::DirectoryExists(const std::string& path) {
    return JsonBool(Exists(CheckedPath(path)), "directory");
}

std::string TRestMemoryStore::ReadFile(const std::string& path) {
    // The worker may keep CR LF; the memory tool's multi-line edits need LF.
    return MemoryTextToLf(JsonStr(GetObject(MemoryURL("file", CheckedPath(path))), "text"));
}

void TRestMemoryStore::WriteFile(const std::string& path, const std::string& text) {
    const std::string p = CheckedPath(path);
    CheckWritable(p);
    PostObject("memory/file", Json{{"path", p}, {"text", text}});
}

// A file delete sends no directory flag and runs no check beyond CheckedPath, unlike
// DeleteDirectory.
void TRestMemoryStore::DeleteFile(const std::string& path) {
    PostObject("memory/delete", Json{{"path", CheckedPath(path)}});
}

void TRestMemoryStore::DeleteDirectory(const std::string& path) {
    const std::string p = CheckedPath(path);
    CheckDeletableDirectory(p);
    PostObject("memory/delete", Json{{"path", p}, {"directory", true}});
}

void TRestMemoryStore::Rename(const std::string& oldPath, const std::string& newPath) {
    const std::string from = CheckedPath(oldPath);
    const std::string to = CheckedPath(newPath);
    CheckRename(from, to);
    PostObject("memory/rename", Json{{"oldPath", from}, {"newPath", to}});
}

void TRestMemoryStore::ListEntries(const std::string& path, std::vector<TMemoryEntry>& entries, int maxDepth) {
    // maxDepth goes to the worker unchanged as the "depth" parameter.
    const Json answer =
        GetObject(MemoryURL("entries", CheckedPath(path)) + "&depth=" + std::to_string(maxDepth));
    const Json* list = JsonArrayMember(answer, "entries");
    // entries is appended to, not cleared, and an answer without an "entries" array adds nothing.
    if (!list) return;
    for (const Json& item : *list)
        entries.push_back({JsonStr(item, "path"), JsonInt64(item, "size"), JsonBool(item, "isDirectory")});
}

}  // namespace quarvel
