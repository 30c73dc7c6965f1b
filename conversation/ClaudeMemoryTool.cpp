/*
 * Carries out the memory tool's commands against a TMemoryStore. Execute checks that a store is
 * set and that the input is an object, validates the path (or, for rename, both paths) and hands
 * off to one handler per command. Handlers report failure by setting isError and returning a text.
 * Exceptions from the store or from RangeBound are caught in Execute and also become error
 * results. File text is normalised to LF, split and joined by the line helpers, and measured with
 * Chars against maxFileChars_ and viewLimitChars_.
 */
#include "conversation/ClaudeMemoryTool.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

#include "common/JsonRead.h"
#include "common/Text.h"
#include "common/Utf8.h"

namespace quarvel {

namespace {

const char* const kNoStore = "Error: Es ist kein Gedächtnisspeicher zugeordnet (keine Datenbankverbindung).";

// Every limit in this file is compared in the unit Utf16Length returns, the same unit the header's
// MaxFileChars names, not in bytes.
std::int64_t Chars(std::string_view text) { return static_cast<std::int64_t>(Utf16Length(text)); }

// A whole number from a JSON value; raises the tool's error for anything else.
std::int64_t RangeBound(const Json& value) {
    // An unsigned number above the signed range would wrap round to a negative one.
    if (value.is_number_unsigned()) {
        // An unsigned value is accepted only up to the int64 maximum. A larger one is not a float,
        // so it falls through to the throw.
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
        // Any signed integer passes here, including -1, which View reads as "to the end".
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A float is accepted only when it is integral and within ±1e15, so 3.0 gives 3 while 2.5
        // or 1e20 throws. The bound keeps the cast inside the int64 range.
        if (d > -1e15 && d < 1e15 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return static_cast<std::int64_t>(d);
    }
    // The text already starts with "Error:", so Execute returns it unchanged.
    throw EMemoryStore("Error: `view_range` must be an array of two integers");
}

Json Property(const char* type, const char* description) {
    Json p = Json::object();
    p["type"] = type;
    p["description"] = description;
    return p;
}

}  // namespace

// ---- line helpers ----

std::vector<std::string> SplitMemoryLines(const std::string& text) {
    // One final LF is dropped before splitting, so "a\nb\n" gives two lines, not a third empty
    // one.
    std::string lf = MemoryTextToLf(text);
    if (lf.empty()) return {};
    RemoveFinalLf(lf);
    return SplitText(lf, '\n');
}

// This is the inverse of SplitMemoryLines: there is no LF after the last line, and an empty vector
// gives an empty string.
std::string JoinMemoryLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string NumberMemoryLines(const std::vector<std::string>& lines, std::size_t from, std::size_t count,
                              std::int64_t firstNumber) {
    std::string out;
    // The end is clamped to the vector, so a count reaching past the last line simply stops there.
    const std::size_t end = std::min(lines.size(), from + count);
    for (std::size_t i = from; i < end; ++i) {
        if (i > from) out += '\n';
        // Numbers count from firstNumber, not from the index. With firstNumber 5 and i - from = 2,
        // the prefix is "     7" followed by a TAB.
        fmt::format_to(std::back_inserter(out), "{:>6}\t", firstNumber + static_cast<std::int64_t>(i - from));
        out += lines[i];
    }
    return out;
}

std::string FormatMemorySize(std::int64_t size) {
    // Sizes below 1048576 are shown in KiB, larger ones in MiB. For example, 4096 gives tenths
    // (40960 + 512) / 1024 = 40, which prints "4.0K", and 1536 gives 15, which prints "1.5K".
    const std::int64_t unit = size < 1048576 ? 1024 : 1048576;
    // tenths, rounded half away from zero
    const std::int64_t tenths = (size * 10 + (size >= 0 ? unit / 2 : -unit / 2)) / unit;
    const std::int64_t whole = tenths / 10;
    // For a negative size the last digit of tenths is negative, so its absolute value is used
    // after the point.
    const std::int64_t rest = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    // The minus sign is written explicitly when whole is 0, because 0 prints without a sign. For
    // example, -512 gives tenths -5, whole 0 and rest 5, which prints "-0.5K".
    return fmt::format("{}{}.{}{}", tenths < 0 && whole == 0 ? "-" : "", whole, rest, unit == 1024 ? "K" : "M");
}

// ---- the tool ----

void TClaudeMemoryTool::SetStore(std::unique_ptr<TMemoryStore> store) {
    if (store.get() != store_.get()) store_ = std::move(store);
}

// With builtin set, only the type and name are sent and the provider supplies the schema.
// Otherwise a full description and an input schema are built in which only command is required.
// Each handler reads the fields it needs itself.
Json TClaudeMemoryTool::ToolDefinition(bool builtin) {
    Json def = Json::object();
    if (builtin) {
        def["type"] = "memory_20250818";
        def["name"] = "memory";
        return def;
    }
    def["name"] = "memory";
    def["description"] =
        "Dein Gedächtnis: Dateien unterhalb des Verzeichnisses /memories mit Wissen aus früheren Gesprächen. "
        "Kommandos: \"view\" (path = Verzeichnis: listet Einträge; path = Datei: zeigt den Inhalt mit "
        "Zeilennummern, optional view_range [von, bis]); \"create\" (path, file_text: legt eine Datei an oder "
        "überschreibt sie); \"str_replace\" (path, old_str, new_str: ersetzt eine eindeutige Textstelle); "
        "\"insert\" (path, insert_line, insert_text: fügt Text nach der angegebenen Zeile ein, 0 = am Anfang); "
        "\"delete\" (path: löscht Datei oder Verzeichnis); \"rename\" (old_path, new_path). Lies zu Beginn einer "
        "Aufgabe das Verzeichnis /memories und halte dort Gelerntes fest.";
    Json properties = Json::object();
    Json command = Property("string", "Auszuführendes Kommando.");
    // This enum lists exactly the six commands Execute dispatches.
    command["enum"] = Json::array({"view", "create", "str_replace", "insert", "delete", "rename"});
    properties["command"] = std::move(command);
    properties["path"] =
        Property("string", "Virtueller Pfad, beginnt mit /memories (z.B. /memories/kurse.md). Nicht bei rename.");
    properties["file_text"] = Property("string", "Dateiinhalt für create.");
    properties["old_str"] = Property("string", "Zu ersetzender Text für str_replace (muss genau einmal vorkommen).");
    properties["new_str"] = Property("string", "Neuer Text für str_replace.");
    properties["insert_line"] = Property("integer", "Zeile, nach der bei insert eingefügt wird (0 = Dateianfang).");
    properties["insert_text"] = Property("string", "Einzufügender Text für insert.");
    properties["old_path"] = Property("string", "Bisheriger Pfad für rename.");
    properties["new_path"] = Property("string", "Neuer Pfad für rename.");
    properties["view_range"] =
        Property("array", "Optional bei view einer Datei: [erste Zeile, letzte Zeile], -1 = bis zum Ende.");
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = Json::array({"command"});
    def["input_schema"] = std::move(schema);
    return def;
}

std::string TClaudeMemoryTool::Execute(const Json& input, bool& isError) {
    // Reset first, so a value left in the caller's flag never survives a successful call.
    isError = false;
    if (!store_) {
        isError = true;
        return kNoStore;
    }
    // The pointer overload passes a default Json for nullptr, which is not an object and ends
    // here.
    if (!input.is_object()) {
        isError = true;
        return "Error: missing input";
    }
    try {
        const std::string command = JsonStr(input, "command");
        // Rename is handled before path validation because it reads old_path and new_path instead
        // of path.
        if (command == "rename") return RenameEntry(input, isError);
        std::string path, error;
        // On success the normalised path, not the raw input, is what every handler receives.
        if (!ValidPath(JsonStr(input, "path"), path, error)) {
            isError = true;
            return error;
        }
        if (command == "view") return View(path, input, isError);
        if (command == "create") return Create(path, input, isError);
        if (command == "str_replace") return StrReplace(path, input, isError);
        if (command == "insert") return Insert(path, input, isError);
        if (command == "delete") return Delete(path, isError);
        isError = true;
        return "Error: unknown command " + command;
    } catch (const std::exception& e) {
        isError = true;
        const std::string message = e.what();
        // Messages that already start with "Error:" (those from RangeBound and the store's
        // EMemoryStore texts) are kept as they are. Any other message is prefixed, so every caught
        // failure reads as an error result.
        return StartsWith(message, "Error:") ? message : "Error: " + message;
    } catch (...) {
        isError = true;
        return "Error: unknown failure";
    }
}

std::string TClaudeMemoryTool::View(const std::string& path, const Json& input, bool& isError) {
    // A directory is listed two levels deep. The header line shows the directory itself with a
    // fixed 4.0K size, and each entry from the store follows with its formatted size.
    if (store_->DirectoryExists(path)) {
        std::vector<TMemoryEntry> entries;
        store_->ListEntries(path, entries, 2);
        std::string out = "Here're the files and directories up to 2 levels deep in " + path +
                          ", excluding hidden items and node_modules:\n4.0K\t" + path;
        for (const TMemoryEntry& entry : entries) {
            out += '\n';
            out += FormatMemorySize(entry.Size);
            out += '\t';
            out += entry.Path;
        }
        return out;
    }
    // Anything that is neither a directory nor a regular file in the store is reported as missing.
    if (!store_->FileExists(path)) {
        isError = true;
        return "The path " + path + " does not exist. Please provide a valid path.";
    }
    const std::vector<std::string> lines = SplitMemoryLines(store_->ReadFile(path));
    const auto n = static_cast<std::int64_t>(lines.size());
    // The defaults cover the whole file. They stay in force when view_range is an array of another
    // length than two, and that case also skips the size budget below.
    std::int64_t first = 1;
    std::int64_t last = n;
    bool truncated = false;
    const auto range = input.find("view_range");
    // A null view_range counts as absent.
    const bool hasRange = range != input.end() && !range->is_null();
    if (hasRange) {
        if (!range->is_array()) throw EMemoryStore("Error: `view_range` must be an array of two integers");
        if (range->size() == 2) {
            const std::int64_t given1 = RangeBound((*range)[0]);
            const std::int64_t given2 = RangeBound((*range)[1]);
            first = given1;
            last = given2 == -1 ? n : given2;
            if (first < 1 || first > std::max<std::int64_t>(n, 1) || last < first || last > n) {
                isError = true;
                return fmt::format("Error: Invalid `view_range`: [{}, {}]. The file has {} lines.", given1, given2, n);
            }
        }
    } else {
        std::int64_t cost = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            cost += Chars(lines[static_cast<std::size_t>(i)]) + 8;
            if (cost > viewLimitChars_) {
                // The 0-based index i equals the 1-based number of the line before it. If even the
                // first line is over budget, last becomes 0 and no line is shown.
                last = i;  // the lines before this one
                truncated = true;
                break;
            }
        }
    }
    std::string out = "Here's the content of " + path + " with line numbers:\n";
    // The count is zero when last is below first, for example in an empty file, where only the
    // header is returned.
    const std::int64_t count = last >= first ? last - first + 1 : 0;
    out += NumberMemoryLines(lines, static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count), first);
    if (truncated)
        out += fmt::format("\n... (output truncated after line {} of {}; use view_range to read the rest)", last, n);
    return out;
}

std::string TClaudeMemoryTool::Create(const std::string& path, const Json& input, bool& isError) {
    // The root and existing directories cannot be overwritten by a file.
    if (path == kMemoryRoot || store_->DirectoryExists(path)) {
        isError = true;
        return "Error: " + path + " is a directory";
    }
    // The text is normalised to LF before measuring, so CRLF input is not counted twice per line
    // break. A final LF still counts toward the limit, because it is removed only afterwards.
    std::string text = MemoryTextToLf(JsonStr(input, "file_text"));
    if (Chars(text) > maxFileChars_) {
        isError = true;
        return fmt::format(
            "Error: file_text exceeds the limit of {} characters; split the content across several files.",
            maxFileChars_);
    }
    RemoveFinalLf(text);
    // An existing file at path is overwritten without a check.
    store_->WriteFile(path, text);
    return "File created successfully at: " + path;
}

std::string TClaudeMemoryTool::StrReplace(const std::string& path, const Json& input, bool& isError) {
    if (!store_->FileExists(path)) {
        isError = true;
        return "Error: The path " + path + " does not exist. Please provide a valid path.";
    }
    // Both strings are normalised, so CRLF in the arguments matches the LF text the store returns.
    const std::string oldText = MemoryTextToLf(JsonStr(input, "old_str"));
    const std::string newText = MemoryTextToLf(JsonStr(input, "new_str"));
    // An empty old_str would be found at every position, and the search would never advance.
    if (oldText.empty()) {
        isError = true;
        return "Error: old_str must not be empty";
    }
    const std::string content = store_->ReadFile(path);
    std::vector<std::int64_t> hitLines;
    std::size_t firstHit = std::string::npos;
    std::int64_t line = 1;
    std::size_t counted = 0;  // LF counted up to here
    for (std::size_t pos = content.find(oldText); pos != std::string::npos; pos = content.find(oldText, pos)) {
        line += std::count(content.begin() + static_cast<std::ptrdiff_t>(counted),
                           content.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
        counted = pos;
        if (hitLines.empty()) firstHit = pos;
        hitLines.push_back(line);
        // The search resumes after the match, so overlapping occurrences count once. For example,
        // "aa" in "aaa" is a single hit.
        pos += oldText.size();
    }
    if (hitLines.empty()) {
        isError = true;
        return "No replacement was performed, old_str `" + oldText + "` did not appear verbatim in " + path + ".";
    }
    // Two or more hits reject the edit and list the lines they were found on, for example "2, 3".
    if (hitLines.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < hitLines.size(); ++i) {
            if (i > 0) list += ", ";
            list += IntToText(hitLines[i]);
        }
        isError = true;
        return "No replacement was performed. Multiple occurrences of old_str `" + oldText + "` in lines: " + list +
               ". Please ensure it is unique";
    }
    std::string replaced = content;
    replaced.replace(firstHit, oldText.size(), newText);
    // The limit is checked on the edited text, and nothing is written when it is exceeded.
    if (Chars(replaced) > maxFileChars_) {
        isError = true;
        return fmt::format("Error: the file would exceed the limit of {} characters.", maxFileChars_);
    }
    store_->WriteFile(path, replaced);
    const std::vector<std::string> lines = SplitMemoryLines(replaced);
    const std::int64_t hit = hitLines.front();
    // k is the number of lines the new text spans: 0 when it is empty, and 2 for "x\ny".
    const std::int64_t k = newText.empty() ? 0 : std::count(newText.begin(), newText.end(), '\n') + 1;
    const std::int64_t from = std::max<std::int64_t>(1, hit - 3);
    const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(lines.size()), hit + 3 + k - 1);
    return "The memory file has been edited.\nHere's a snippet of " + path + " with line numbers:\n" +
           NumberMemoryLines(lines, static_cast<std::size_t>(from - 1),
                             static_cast<std::size_t>(to >= from ? to - from + 1 : 0), from);
}

std::string TClaudeMemoryTool::Insert(const std::string& path, const Json& input, bool& isError) {
    if (!store_->FileExists(path)) {
        isError = true;
        return "Error: The path " + path + " does not exist";
    }
    std::vector<std::string> lines = SplitMemoryLines(store_->ReadFile(path));
    const auto n = static_cast<std::int64_t>(lines.size());
    // With -1 as the fallback, a missing insert_line fails the range check below.
    const std::int64_t at = JsonInt64(input, "insert_line", -1);
    // 0 inserts before the first line and n inserts after the last line.
    if (at < 0 || at > n) {
        isError = true;
        return fmt::format(
            "Error: Invalid `insert_line` parameter: {}. It should be within the range of lines of the file: [0, {}]",
            at, n);
    }
    std::string text = MemoryTextToLf(JsonStr(input, "insert_text"));
    // One final LF is dropped, so "x\n" adds a single line rather than an extra empty one.
    RemoveFinalLf(text);
    if (!text.empty()) {
        const std::vector<std::string> added = SplitText(text, '\n');
        // Inserting at index at places the text after line at. For example, [a, b] with at = 1 and
        // text "x" becomes [a, x, b].
        lines.insert(lines.begin() + at, added.begin(), added.end());
    }
    const std::string joined = JoinMemoryLines(lines);
    // The limit applies to the whole joined file. When insert_text is empty, the file is still
    // rewritten unchanged.
    if (Chars(joined) > maxFileChars_) {
        isError = true;
        return fmt::format("Error: the file would exceed the limit of {} characters.", maxFileChars_);
    }
    store_->WriteFile(path, joined);
    return "The file " + path + " has been edited.";
}

std::string TClaudeMemoryTool::Delete(const std::string& path, bool& isError) {
    if (path == kMemoryRoot) {
        isError = true;
        return "Error: cannot delete the /memories directory itself";
    }
    // A file is tried first, then a directory. Anything else is reported as missing.
    if (store_->FileExists(path)) {
        store_->DeleteFile(path);
    } else if (store_->DirectoryExists(path)) {
        store_->DeleteDirectory(path);
    } else {
        isError = true;
        return "Error: The path " + path + " does not exist";
    }
    return "Successfully deleted " + path;
}

std::string TClaudeMemoryTool::RenameEntry(const Json& input, bool& isError) {
    std::string from, to, error;
    // Evaluation stops at the first invalid path, so error describes that path only.
    if (!ValidPath(JsonStr(input, "old_path"), from, error) || !ValidPath(JsonStr(input, "new_path"), to, error)) {
        isError = true;
        return error;
    }
    if (from == kMemoryRoot || to == kMemoryRoot) {
        isError = true;
        return "Error: cannot rename the /memories directory itself";
    }
    if (!store_->FileExists(from) && !store_->DirectoryExists(from)) {
        isError = true;
        return "Error: The path " + from + " does not exist";
    }
    // An existing destination, whether file or directory, is refused here, before the store's own
    // Rename runs.
    if (store_->FileExists(to) || store_->DirectoryExists(to)) {
        isError = true;
        return "Error: The destination " + to + " already exists";
    }
    store_->Rename(from, to);
    return "Successfully renamed " + from + " to " + to;
}

}  // namespace quarvel
