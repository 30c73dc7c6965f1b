#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Json.h"
#include "tests/conversation/ClaudeTestSupport.h"
#include "tests/fakes/TempFolder.h"
#include "tests/tools/ToolsHostRig.h"

namespace quarvel::testing {

// A home folder whose user-dirs.dirs names "Dokumente" as the Documents folder,
// set before the tool layer is built, so its own export folder lies in there.
struct TDocumentsHome {
    fakes::TTempFolder Temp;
    fakes::TScopedEnv Home{"HOME", Temp.Path().string()};
    fakes::TScopedEnv Config{"XDG_CONFIG_HOME", (Temp.Path() / "config").string()};

    TDocumentsHome() {
        std::filesystem::create_directories(Temp.Path() / "config");
        std::ofstream(Temp.Path() / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    }
    std::filesystem::path ExportFolder() const { return Temp.Path() / "Dokumente" / "Quarvel3"; }
};

struct TCreatedFile {
    std::string File;
    bool Open = false;
};

// The tool layer on the fake worker, exporting into a temporary Documents folder
// at a fixed moment, with the reported files recorded.
struct TExportRig {
    TDocumentsHome Home;
    TToolsHostRig Host;
    TFixedClock Clock;
    std::vector<TCreatedFile> Created;

    TExportRig() {
        Host.Tools.SetClock(&Clock);
        Host.Tools.OnFileCreated = [this](TAssistantTools*, const std::string& file, bool open) {
            Created.push_back({file, open});
        };
    }
    std::filesystem::path Folder() const { return Home.ExportFolder(); }

    // A successful tool call's JSON answer.
    Json Export(const std::string& tool, const Json& input) {
        const std::string text = Host.Run(tool, input);
        return Json::parse(text, nullptr, false);
    }
    // A failing tool call's text.
    std::string Fail(const std::string& tool, const Json& input) {
        bool isError = false;
        std::string text = Host.Run(tool, input, isError);
        EXPECT_TRUE(isError) << text;
        return text;
    }
    std::vector<std::string> FilesInFolder() const;
    std::vector<std::string> LogLinesStartingWith(const std::string& prefix) const;
};

// What an independent reader sees in an export file: openpyxl for .xlsx,
// python-docx for .docx, Python's own parsers for HTML, JSON and XML.
Json ReadExport(const std::filesystem::path& file);

// The body of the last search request the worker received.
Json LastSearchBody(const fakes::TFakeWorker& worker);

}  // namespace quarvel::testing

namespace quarvel::testing {

// One table as a reader saw it, every cell as text (null and missing as "").
struct TSeenTable {
    std::string Name;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

// The tables of ReadExport's answer for .xlsx (first row as captions), HTML, JSON and XML.
std::vector<TSeenTable> SeenTables(const Json& seen);

}  // namespace quarvel::testing
