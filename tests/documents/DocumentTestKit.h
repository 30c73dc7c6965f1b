#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "common/Clock.h"
#include "documents/exports/ExportTable.h"

namespace quarvel::testkit {

// Every part of a package, unpacked with our own ZIP reader.
std::map<std::string, std::string> UnzipAll(const std::filesystem::path& package);

struct TCommandResult {
    int ExitCode = -1;
    std::string Output;  // stdout and stderr
};
// Runs an argument vector without a shell.
TCommandResult RunProgram(const std::vector<std::string>& argv);
bool ProgramAvailable(const std::string& name);

// xmllint --noout over the bytes; empty when well-formed, else its complaint.
std::string XmlProblems(const std::string& bytes);

// Compares with tests/documents/data/golden/<name>; QUARVEL_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string& name, const std::string& actual);

// A python3 helper of data/ with arguments; its stdout parsed as JSON.
std::string RunPythonCheck(const std::string& script, const std::vector<std::string>& args);

// 2024-01-15 10:30:00 UTC; the tests run with TZ=UTC.
TDateTime FixedNow();

// A table with every cell kind, a short row, a long row and escaping cases.
TExportTable SampleTable();

// Kurs, Ort, Umsatz, Teilnehmer: seven rows with an empty, a text and a
// negative value and a blank Kurs, for the pivot tests.
TExportTable SalesTable();

}  // namespace quarvel::testkit
