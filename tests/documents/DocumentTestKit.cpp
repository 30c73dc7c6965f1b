/*
 * Shared helpers for the document export tests: unzipping packages, running external programs with
 * their output captured, checking XML with xmllint, comparing output with golden files, running
 * Python check scripts, and building a fixed clock and sample tables. A global gtest environment
 * sets TZ to UTC before any test runs. Every external tool runs through RunProgram, which waits
 * for the child and returns its exit code and output.
 */
#include "DocumentTestKit.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/TextFile.h"
#include "documents/ZipReader.h"
#include "tests/fakes/TempFolder.h"

// Passed to posix_spawnp so that each child inherits this process's environment, TZ included.
extern char** environ;

namespace quarvel::testkit {

namespace {
// Local times in files must not depend on the machine's zone.
class TUtcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};
// Registered at static initialization; gtest takes ownership of the environment, and kUtc exists
// only to run the call.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new TUtcEnvironment);
// Beside this file, so that the slow tests in their own folder find it too.
std::filesystem::path DataFolder() { return std::filesystem::path(QUARVEL_SOURCE_ROOT) / "tests" / "documents" / "data"; }

}  // namespace

// Maps each entry name to the bytes read for it.
std::map<std::string, std::string> UnzipAll(const std::filesystem::path& package) {
    TZipReader reader(package);
    std::map<std::string, std::string> parts;
    for (const auto& e : reader.Entries()) parts[e.Name] = reader.Read(e.Name);
    return parts;
}

// The child's stdout goes to a temp file and stderr is copied onto it, so Output holds both.
// ExitCode keeps the default of TCommandResult if the spawn fails and is -1 if the child did not
// exit normally.
TCommandResult RunProgram(const std::vector<std::string>& argv) {
    fakes::TTempFolder temp;
    const auto outPath = temp.Path() / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Makes fd 2 a copy of the just-opened fd 1 in the child.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    TCommandResult result;
    // posix_spawnp looks up args[0] in PATH.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::error_code ec;
    // The output is read before temp goes out of scope and its folder is removed.
    if (std::filesystem::exists(outPath, ec)) result.Output = ReadFileBytes(outPath);
    return result;
}

bool ProgramAvailable(const std::string& name) {
    // The shell's command -v exits with 0 only when the name resolves.
    return RunProgram({"sh", "-c", "command -v " + name}).ExitCode == 0;
}

std::string XmlProblems(const std::string& bytes) {
    fakes::TTempFolder temp;
    const auto path = temp.Path() / "part.xml";
    std::ofstream(path, std::ios::binary) << bytes;
    const auto r = RunProgram({"xmllint", "--noout", path.string()});
    // Empty when xmllint accepts the part; otherwise its messages, or a fixed text if it printed
    // nothing.
    return r.ExitCode == 0 ? std::string() : (r.Output.empty() ? "xmllint failed" : r.Output);
}

// With QUARVEL_UPDATE_GOLDEN set to 1, the golden file is rewritten from actual and nothing is
// compared.
void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::filesystem::path path = DataFolder() / "golden" / name;
    const char* update = std::getenv("QUARVEL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "golden file missing: " << path;
    EXPECT_EQ(ReadFileBytes(path), actual) << "differs from " << path;
}

std::string RunPythonCheck(const std::string& script, const std::vector<std::string>& args) {
    // The system interpreter: the Debian packages of the readers live in its path.
    std::vector<std::string> argv{"/usr/bin/python3", (DataFolder() / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // A nonzero exit fails the test and shows the script's output.
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
}

TDateTime FixedNow() { return std::chrono::system_clock::from_time_t(1705314600); }

// The first row mixes markup, quotes, a date with a time fraction and control characters; the
// second is shorter than the six columns, and the third has seven cells.
TExportTable SampleTable() {
    TExportTable t("Kurse");
    for (const char* c : {"Name", "Betrag", "Beginn", "Aktiv", "Straße & Nr.", "Notiz"}) t.AddColumn(c);
    t.AddRow({TExportCell::FromText("Müller <GmbH>"), TExportCell::FromNumber(1234.5),
              TExportCell::FromDate(DateSerialFromYmd(2024, 1, 15) + 0.77), TExportCell::FromBool(true),
              TExportCell::FromText("Hauptstr. \"1\""), TExportCell::FromText("Zeile 1\nZeile\t2\x0B")});
    t.AddRow({TExportCell::FromText("Kurz"), TExportCell::FromNumber(42)});  // shorter than the columns
    t.AddRow({TExportCell::FromText({}), TExportCell::FromNumber(-0.1), TExportCell::FromText({}),
              TExportCell::FromBool(false), TExportCell::FromText("x"), TExportCell::FromText("y"),
              TExportCell::FromText("überzählig")});
    return t;
}

// Numeric columns also hold blank and text cells, one course name is empty and one amount is
// negative.
TExportTable SalesTable() {
    TExportTable t("Umsatz");
    for (const char* c : {"Kurs", "Ort", "Umsatz", "Teilnehmer"}) t.AddColumn(c);
    auto text = [](const char* s) { return TExportCell::FromText(s); };
    auto num = [](double v) { return TExportCell::FromNumber(v); };
    t.AddRow({text("Excel"), text("Berlin"), num(100), num(3)});
    t.AddRow({text("Word"), text("Hamburg"), num(50), num(2)});
    t.AddRow({text("Excel"), text("Hamburg"), text(""), num(1)});
    t.AddRow({text("Excel"), text("Berlin"), text("k.A."), num(4)});
    t.AddRow({text("Access"), text("Berlin"), num(25.5), text("")});
    t.AddRow({text("Word"), text("Berlin"), num(-10), num(2)});
    t.AddRow({text(""), text("Berlin"), num(5), num(1)});
    return t;
}

}  // namespace quarvel::testkit
