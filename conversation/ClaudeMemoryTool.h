#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Json.h"
#include "conversation/MemoryStore.h"

namespace quarvel {

// The tool "memory": the model's notes below "/memories", kept by the store the
// tool owns. Results are English texts in the manner of the Messages interface's
// memory tool; failures are results flagged as errors, never exceptions.
class TClaudeMemoryTool {
public:
    TClaudeMemoryTool() = default;
    ~TClaudeMemoryTool() = default;
    TClaudeMemoryTool(const TClaudeMemoryTool&) = delete;
    TClaudeMemoryTool& operator=(const TClaudeMemoryTool&) = delete;

    // Takes ownership; the previous store goes (null leaves the tool without one).
    void SetStore(std::unique_ptr<TMemoryStore> store);
    TMemoryStore* Store() const { return store_.get(); }
    bool Available() const { return store_ != nullptr; }

    int MaxFileChars() const { return maxFileChars_; }      // UTF-16 units a file may reach
    int ViewLimitChars() const { return viewLimitChars_; }  // budget of a whole-file view

    // The definition for the request: the provider's built-in tool type when the
    // provider offers one (`builtin`), else the custom definition.
    static Json ToolDefinition(bool builtin);
    static bool ValidPath(const std::string& path, std::string& normalized, std::string& error) {
        return ValidMemoryPath(path, normalized, error);
    }

    // Runs one command; `isError` tells whether the result is an error result.
    std::string Execute(const Json& input, bool& isError);
    // The same for a tool call whose input may be missing (nullptr).
    std::string Execute(const Json* input, bool& isError) { return Execute(input ? *input : Json(), isError); }

private:
    std::string View(const std::string& path, const Json& input, bool& isError);
    std::string Create(const std::string& path, const Json& input, bool& isError);
    std::string StrReplace(const std::string& path, const Json& input, bool& isError);
    std::string Insert(const std::string& path, const Json& input, bool& isError);
    std::string Delete(const std::string& path, bool& isError);
    std::string RenameEntry(const Json& input, bool& isError);

    std::unique_ptr<TMemoryStore> store_;
    int maxFileChars_ = 200000;
    int viewLimitChars_ = 16000;
};

// Line helpers of the tool. Split: line breaks become LF, one final LF goes,
// empty text gives no lines. Number: "%6d", TAB, the line; joined by LF.
std::vector<std::string> SplitMemoryLines(const std::string& text);
std::string JoinMemoryLines(const std::vector<std::string>& lines);
std::string NumberMemoryLines(const std::vector<std::string>& lines, std::size_t from, std::size_t count,
                              std::int64_t firstNumber);
// "4.0K" for 4096: kibibytes below 1 MiB, else mebibytes, one decimal.
std::string FormatMemorySize(std::int64_t size);

}  // namespace quarvel
