/*
 * Implements the rig's folder and log helpers, plus the free functions that read an export back
 * independently. ReadExport picks a reader by file extension and parses that reader's JSON output.
 * SeenTables turns this JSON into lists of table names, captions and row texts. LastSearchBody
 * finds the most recent search request that the fake worker received.
 */
#include "tests/exports/ExportRig.h"

#include <algorithm>

#include "common/Text.h"
#include "host/WorkerJson.h"
#include "tests/documents/DocumentTestKit.h"

namespace quarvel::testing {

std::vector<std::string> TExportRig::FilesInFolder() const {
    std::vector<std::string> names;
    // With the error_code overload, a folder that does not exist yet yields an empty list instead
    // of throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
        names.push_back(entry.path().filename().string());
    // Sorting keeps comparisons independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TExportRig::LogLinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const auto& line : Host.Log)
        if (StartsWith(line, prefix)) lines.push_back(line);
    return lines;
}

Json ReadExport(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    std::string output;
    if (extension == ".xlsx") {
        output = testkit::RunPythonCheck("read_xlsx.py", {file.string()});
    } else if (extension == ".docx") {
        output = testkit::RunPythonCheck("read_docx.py", {file.string()});
    } else {
        // Every other extension goes to one script run directly with python3. Its exit code is
        // checked here, while the two cases above go through RunPythonCheck.
        const auto run = testkit::RunProgram(
            {"/usr/bin/python3", (std::filesystem::path(QUARVEL_TEST_DATA) / "read_table_export.py").string(),
             file.string()});
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        output = run.Output;
    }
    // With exceptions off, bad output parses to a discarded value, which is reported as a failure
    // and returned as it is.
    Json seen = Json::parse(output, nullptr, false);
    EXPECT_FALSE(seen.is_discarded()) << output;
    return seen;
}

Json LastSearchBody(const fakes::TFakeWorker& worker) {
    const auto requests = worker.Requests();
    // The search runs from the newest request backwards, so the first match is the last search;
    // with no match a null Json is returned.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (EndsWith(it->Target, "/search")) return it->BodyJson();
    return Json();
}

}  // namespace quarvel::testing

namespace quarvel::testing {

namespace {

std::vector<std::string> Texts(const Json& cells) {
    std::vector<std::string> out;
    for (const Json& cell : cells) {
        // A cell given as an object with "date" yields that date string; every other cell goes
        // through JsonValueToText.
        if (cell.is_object() && cell.contains("date")) out.push_back(cell["date"]);
        else out.push_back(JsonValueToText(cell));
    }
    return out;
}

}  // namespace

std::vector<TSeenTable> SeenTables(const Json& seen) {
    std::vector<TSeenTable> out;
    if (seen.contains("sheets")) {
        for (const Json& sheet : seen["sheets"]) {
            TSeenTable t{sheet["name"], {}, {}};
            for (const Json& row : sheet["rows"]) {
                // The first row becomes the captions. If that row is empty, the next row is taken
                // instead, because both lists are still empty.
                if (t.Columns.empty() && t.Rows.empty()) t.Columns = Texts(row);
                else t.Rows.push_back(Texts(row));
            }
            out.push_back(std::move(t));
        }
        return out;
    }
    // Without "sheets", "tables" is read, with its columns given separately. With neither key the
    // result is an empty list.
    for (const Json& table : seen.value("tables", Json::array())) {
        TSeenTable t{JsonValueToText(table["name"]), Texts(table["columns"]), {}};
        for (const Json& row : table["rows"]) t.Rows.push_back(Texts(row));
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace quarvel::testing
