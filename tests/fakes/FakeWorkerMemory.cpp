/*
 * Keeps a fake file tree under "/memories" in the data set's "memory" extension and answers the
 * worker's memory routes from it. Every access goes through State, which installs a default,
 * available state whenever it finds no object there, so routes and test controls work in any
 * order. "files" maps full paths to texts. Directories are not stored but inferred from the files
 * below them. Every route except the GET memory probe checks the "available" flag through Guarded.
 */
#include "tests/fakes/FakeWorkerMemory.h"

#include <algorithm>
#include <map>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "tests/fakes/FakeWorker.h"

namespace quarvel::fakes {

namespace {

constexpr const char* kRoot = "/memories";

// Returns a reference into the extension, so changes made through it persist. A missing or
// non-object value is replaced by the default state.
Json& State(TFakeWorkerData& data) {
    Json& state = data.Extensions["memory"];
    if (!state.is_object())
        state = Json{{"available", true},
                     {"description", "VEXO/Objects-Datenbank Demo (Gedächtnis des Workers)"},
                     {"reason", ""},
                     {"areas", Json::array({"global", "persoenlich"})},
                     {"files", Json::object()}};
    return state;
}

Json& Files(TFakeWorkerData& data) { return State(data)["files"]; }

// True only when path lies strictly inside dir. "/memories/a" is below "/memories", but
// "/memories", "/memories/" and "/memoriesX/a" are not, because at least one character must follow
// the separating slash.
bool Below(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() + 1 && path.starts_with(dir) && path[dir.size()] == '/';
}

// "\r\n" is replaced first, so it becomes one "\n" rather than two. Lone "\r" left afterwards
// become "\n" as well.
std::string ToLf(const std::string& text) { return ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n"); }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "Gedächtnis" has 11 bytes
// but yields 10.
std::int64_t CodePoints(const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The root is always a directory, even when empty. Any other path is one only while a file lies
// below it, so deleting its last file makes the directory vanish.
bool IsDirectory(TFakeWorkerData& data, const std::string& path) {
    if (path == kRoot) return true;
    for (const auto& [name, text] : Files(data).items())
        if (Below(name, path)) return true;
    return false;
}

// Every route but the probe answers 503 while the memory is switched off.
TFakeReply Unavailable(TFakeWorkerData& data) {
    return TFakeReply::ErrorObject(503, "MemoryUnavailable", JsonStr(State(data), "reason", "nicht verfügbar"));
}

template <class F>
TFakeRoute Guarded(F handler) {
    // The flag is read each time the route runs, so tests can switch the memory off and on between
    // calls.
    return [handler](TFakeCall& call, TFakeWorkerData& data) -> TFakeReply {
        if (!JsonBool(State(data), "available")) return Unavailable(data);
        return handler(call, data);
    };
}

}  // namespace

void SetFakeMemoryAvailable(TFakeWorkerData& data, bool available, const std::string& reason) {
    State(data)["available"] = available;
    State(data)["reason"] = reason;
}

// Stores the text unchanged, without the line-end normalisation or the "/memories/" check of POST
// memory/file.
void SetFakeMemoryFile(TFakeWorkerData& data, const std::string& path, const std::string& text) {
    Files(data)[path] = text;
}

std::vector<std::string> FakeMemoryPaths(TFakeWorkerData& data) {
    std::vector<std::string> paths;
    for (const auto& [name, text] : Files(data).items()) paths.push_back(name);
    std::sort(paths.begin(), paths.end());
    return paths;
}

void RegisterFakeMemoryRoutes(TFakeWorker& worker) {
    // Not guarded: it reports availability and reason even while the memory is off.
    worker.AddRoute("GET", "memory", [](TFakeCall&, TFakeWorkerData& data) {
        const Json& s = State(data);
        return TFakeReply::Ok(Json{{"available", s["available"]},
                                   {"description", s["description"]},
                                   {"reason", s["reason"]},
                                   {"areas", s["areas"]}});
    });
    worker.AddRoute("GET", "memory/exists", Guarded([](TFakeCall& call, TFakeWorkerData& data) {
        const std::string path = call.QueryValue("path");
        return TFakeReply::Ok(Json{{"file", Files(data).contains(path)}, {"directory", IsDirectory(data, path)}});
    }));
    worker.AddRoute("GET", "memory/file", Guarded([](TFakeCall& call, TFakeWorkerData& data) {
        const std::string path = call.QueryValue("path");
        if (!Files(data).contains(path)) return FakeNotFound("Die Datei " + path + " gibt es nicht.");
        return TFakeReply::Ok(Json{{"text", Files(data)[path]}});
    }));
    worker.AddRoute("GET", "memory/entries", Guarded([](TFakeCall& call, TFakeWorkerData& data) {
        const std::string path = call.QueryValue("path");
        std::int64_t depth = 0;
        if (!TryParseInt64(call.QueryValue("depth"), depth)) return FakeBadRequest("depth fehlt");
        std::map<std::string, Json> found;
        for (const auto& [name, text] : Files(data).items()) {
            if (!Below(name, path)) continue;
            // For "/memories/a/b.txt" below "/memories", the parts are "a" and "b.txt". With depth
            // 1, only "/memories/a" is listed, as a directory of size 4096. With depth 2, the file
            // follows with its code-point count. Depth 0 lists nothing. The map merges directories
            // shared by several files.
            const std::vector<std::string> parts = SplitText(std::string_view(name).substr(path.size() + 1), '/');
            std::string prefix = path;
            for (std::size_t i = 0; i < parts.size() && static_cast<std::int64_t>(i) < depth; ++i) {
                prefix += "/" + parts[i];
                const bool last = i + 1 == parts.size();
                found[prefix] = Json{{"path", prefix},
                                     {"size", last ? CodePoints(text.get<std::string>()) : 4096},
                                     {"isDirectory", !last}};
            }
        }
        std::vector<Json> entries;
        for (auto& [key, entry] : found) entries.push_back(std::move(entry));
        // The map orders keys byte-wise; this re-sorts them ignoring ASCII letter case.
        std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
            return AsciiLower(a["path"].get<std::string>()) < AsciiLower(b["path"].get<std::string>());
        });
        return TFakeReply::Ok(Json{{"entries", entries}});
    }));
    worker.AddRoute("POST", "memory/file", Guarded([](TFakeCall& call, TFakeWorkerData& data) {
        const std::string path = JsonStr(call.BodyJson, "path");
        if (!StartsWith(path, std::string(kRoot) + "/")) return FakeBadRequest("Ungültiger Pfad " + path);
        Files(data)[path] = ToLf(JsonStr(call.BodyJson, "text"));
        return TFakeReply::Ok(Json{{"ok", true}});
    }));
    worker.AddRoute("POST", "memory/delete", Guarded([](TFakeCall& call, TFakeWorkerData& data) {
        const std::string path = JsonStr(call.BodyJson, "path");
        Json& files = Files(data);
        // Removes every file below path and succeeds even when there are none. Names are gathered
        // first so that erasing does not disturb the items() loop.
        if (JsonBool(call.BodyJson, "directory")) {
            std::vector<std::string> gone;
            for (const auto& [name, text] : files.items())
                if (Below(name, path)) gone.push_back(name);
            for (const std::string& name : gone) files.erase(name);
        } else if (files.erase(path) == 0) {
            return FakeNotFound("Die Datei " + path + " gibt es nicht.");
        }
        return TFakeReply::Ok(Json{{"ok", true}});
    }));
    worker.AddRoute("POST", "memory/rename", Guarded([](TFakeCall& call, TFakeWorkerData& data) {
        const std::string from = JsonStr(call.BodyJson, "oldPath");
        const std::string to = JsonStr(call.BodyJson, "newPath");
        Json& files = Files(data);
        if (files.contains(to) || IsDirectory(data, to))
            return TFakeReply::ErrorObject(409, "Conflict", to + " gibt es schon.");
        std::vector<std::pair<std::string, std::string>> moves;
        // An exact file match wins. Otherwise every file below from moves with its suffix kept, so
        // renaming "/memories/a" to "/memories/b" turns "/memories/a/x" into "/memories/b/x".
        if (files.contains(from)) {
            moves.emplace_back(from, to);
        } else {
            for (const auto& [name, text] : files.items())
                if (Below(name, from)) moves.emplace_back(name, to + name.substr(from.size()));
        }
        if (moves.empty()) return FakeNotFound(from + " gibt es nicht.");
        for (const auto& [oldName, newName] : moves) {
            Json text = files[oldName];
            files.erase(oldName);
            files[newName] = std::move(text);
        }
        return TFakeReply::Ok(Json{{"ok", true}});
    }));
}

}  // namespace quarvel::fakes
