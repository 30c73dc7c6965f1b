// Writes one table of N rows x 10 columns (numbers, texts with umlauts, dates)
// with each writer in its own child process and reports the time and the peak
// memory beyond the table model (the rise of VmHWM after the table was built).
//
//   documents_exports_bench [rows ...]     (default: 10000 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/exports/TableExports.h"
#include "documents/exports/WordDocumentBuilder.h"

#ifdef QUARVEL_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace {

using namespace quarvel;

// Ten captions, one for each of the ten cells that MakeTable puts in every row.
const char* const kCaptions[] = {"Nr", "Name", "Ort", "Betrag", "Beginn", "Teilnehmer", "Bemerkung", "Status", "Preis",
                                 "Ende"};
const char* const kNames[] = {"Müller", "Schäfer", "Größe", "Weiß", "Jürgens", "Öztürk", "Bäcker", "Köhler"};
const char* const kPlaces[] = {"München", "Köln", "Düsseldorf", "Lübeck", "Gießen", "Nürnberg"};

// Cells cycle through fixed patterns by row index. For i = 9 the row gets number 10, name "Schäfer
// 9" (kNames[9 % 8]), place "Lübeck" (kPlaces[9 % 6]), amount 9 * 1.25 + 0.5 = 11.75, and 9
// participants. Its remark is "Anmeldung bestätigt…" because 9 % 3 is 0, which is falsy.
TExportTable MakeTable(int rows) {
    TExportTable t("Daten");
    for (const char* c : kCaptions) t.AddColumn(c);
    t.ReserveRows(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        t.AddRow({TExportCell::FromNumber(i + 1), TExportCell::FromText(fmt::format("{} {}", kNames[i % 8], i)),
                  TExportCell::FromText(kPlaces[i % 6]), TExportCell::FromNumber((i % 1000) * 1.25 + 0.5),
                  TExportCell::FromDate(45000 + i % 700), TExportCell::FromNumber(i % 25),
                  TExportCell::FromText(i % 3 ? "Anmeldung bestätigt, Unterlagen folgen" : "Prüfung ausstehend"),
                  TExportCell::FromText(i % 2 ? "aktiv" : "geschlossen"), TExportCell::FromNumber(99.9 + i % 50),
                  TExportCell::FromDate(45100.5 + i % 300)});
    }
    return t;
}

// Scans /proc/self/status for the first line that begins with `key` and parses the number after
// it, which that file gives in kB. atol skips the spaces after the key. When no line matches, the
// result is 0.
long ReadStatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// The measurement starts here; a writer that first builds a model of its own
// (the .docx table) starts it again once that model stands.
long g_baseKb = 0;
std::chrono::steady_clock::time_point g_start;
// Sets the baseline that Measure subtracts from VmHWM, and the start time. A second call, as the
// docx writer makes, overwrites both, so the work done before it is left out of the figures.
void StartMeasuring() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current size
    g_baseKb = ReadStatusKb("VmRSS:");
    g_start = std::chrono::steady_clock::now();
}

#ifdef QUARVEL_HAVE_XLSXWRITER
// Writes the table with libxlsxwriter in constant-memory mode. Captions are bold in row 0, that
// row is frozen and an autofilter spans all rows and columns. Number cells carry no format, dates
// get the built-in format at index 14, and empty cells are skipped.
void WriteWithXlsxwriter(TExportTable& table, const std::filesystem::path& path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Daten");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format_index(date, 14);
    for (int c = 0; c < table.ColumnCount(); ++c) {
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), 16, nullptr);
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.Columns()[static_cast<std::size_t>(c)].c_str(), bold);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    // Data begins at row 1 because row 0 holds the captions.
    lxw_row_t r = 1;
    for (const auto& row : table.Rows()) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const TExportCell& cell = row[c];
            const auto col = static_cast<lxw_col_t>(c);
            if (cell.Kind == TExportCellKind::ckNumber) worksheet_write_number(sheet, r, col, cell.Number, nullptr);
            else if (cell.Kind == TExportCellKind::ckDate) worksheet_write_number(sheet, r, col, static_cast<long>(cell.Number), date);
            else if (cell.Kind != TExportCellKind::ckEmpty) worksheet_write_string(sheet, r, col, cell.Text.c_str(), nullptr);
        }
        ++r;
    }
    // After the loop r is one past the last row. With 10000 rows r is 10001, and the filter covers
    // rows 0 to 10000.
    worksheet_autofilter(sheet, 0, 0, r - 1, static_cast<lxw_col_t>(table.ColumnCount() - 1));
    if (workbook_close(workbook) != LXW_NO_ERROR) std::fprintf(stderr, "libxlsxwriter failed\n");
}
#endif

// Sent raw from child to parent through a pipe. PeakKb is the rise of VmHWM above the baseline,
// TableKb the resident growth from building the table, and FileKb the output size in whole KiB,
// rounded down.
struct TResult {
    double Seconds = 0;
    long PeakKb = 0, TableKb = 0, FileKb = 0;
};

// Runs one writer in a child process, so every writer starts from the same heap.
TResult Measure(int rows, const std::function<void(TExportTable&, const std::filesystem::path&)>& writer,
                const std::filesystem::path& path) {
    int fds[2];
    // Without a pipe no figures can come back, so the whole program stops with status 1.
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long before = ReadStatusKb("VmRSS:");
        TExportTable table = MakeTable(rows);
        TResult result;
        // The table's cost is the RSS difference across MakeTable, taken before StartMeasuring
        // resets the peak.
        result.TableKb = ReadStatusKb("VmRSS:") - before;
        StartMeasuring();
        writer(table, path);
        result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
        result.PeakKb = ReadStatusKb("VmHWM:") - g_baseKb;
        result.FileKb = static_cast<long>(std::filesystem::file_size(path) / 1024);
        // A short write ends the child with status 1. The parent then sees a short read, prints
        // "child failed" and returns default zeros.
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    TResult result;
    if (read(fds[0], &result, sizeof result) != sizeof result) std::fprintf(stderr, "child failed\n");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

}  // namespace

// Row counts come from the arguments (a non-numeric one becomes 0 rows) and default to 10000 and
// 100000. All output goes to a fresh directory that mkdtemp creates by replacing the XXXXXX in
// place.
int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    char pattern[] = "/tmp/quarvel-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);

    struct TWriter {
        const char* name;
        const char* extension;
        std::function<void(TExportTable&, const std::filesystem::path&)> write;
    };
    std::vector<TWriter> writers = {
        {"xlsx (ours)", ".xlsx",
         [](TExportTable& t, const std::filesystem::path& p) {
             TExcelWorkbookBuilder builder;  // takes the table over, as the export tools hand it
             // The table is moved into the builder after measuring began, so the move happens
             // inside the timed region; `t` is not used afterwards.
             builder.AddTable(std::make_unique<TExportTable>(std::move(t)));
             builder.SaveToFile(p);
         }},
#ifdef QUARVEL_HAVE_XLSXWRITER
        {"xlsx (libxlsxwriter, constant memory)", ".xlsx", WriteWithXlsxwriter},
#endif
        {"json", ".json", [](TExportTable& t, const std::filesystem::path& p) { ExportTablesToJson({&t}, "Bench", p); }},
        {"html", ".html", [](TExportTable& t, const std::filesystem::path& p) { ExportTablesToHtml({&t}, "Bench", p); }},
        {"xml", ".xml", [](TExportTable& t, const std::filesystem::path& p) { ExportTablesToXml({&t}, "Bench", p); }},
        {"docx", ".docx",
         [](TExportTable& t, const std::filesystem::path& p) {
             TWordDocumentBuilder doc;
             auto& table = doc.AddTable("Daten");
             // The docx writer first copies columns and rows into its own table. StartMeasuring
             // then restarts the clock and the baseline, so that copy is not counted.
             for (const auto& c : t.Columns()) table.AddColumn(c);
             for (const auto& r : t.Rows()) table.AddRow(r);
             StartMeasuring();
             doc.SaveToFile(p);
         }},
    };
    std::printf("%-40s %8s %9s %12s %12s %10s\n", "writer", "rows", "seconds", "peak+ KiB", "table KiB", "file KiB");
    for (int rows : sizes) {
        TResult ours, theirs;
        for (const auto& w : writers) {
            // Files are named by extension only, so both xlsx writers write bench.xlsx, and each
            // writer's run overwrites the file of the same size before it.
            const TResult r = Measure(rows, w.write, folder / (std::string("bench") + w.extension));
            std::printf("%-40s %8d %9.3f %12ld %12ld %10ld\n", w.name, rows, r.Seconds, r.PeakKb, r.TableKb, r.FileKb);
            // The two xlsx results are picked out by name for the ratio line. `theirs` stays zero
            // unless the libxlsxwriter writer is compiled in and its child reported back.
            if (std::string(w.name) == "xlsx (ours)") ours = r;
            if (std::string(w.name).find("libxlsxwriter") != std::string::npos) theirs = r;
        }
        // Printed only when libxlsxwriter produced a time. The memory ratio is 0 when its peak
        // rise was not positive.
        if (theirs.Seconds > 0)
            std::printf("ratio ours/libxlsxwriter at %d rows: time %.2f, peak memory %.2f\n\n", rows,
                        ours.Seconds / theirs.Seconds,
                        theirs.PeakKb > 0 ? static_cast<double>(ours.PeakKb) / static_cast<double>(theirs.PeakKb) : 0.0);
    }
    // Removes the temporary directory and every file the writers left in it.
    std::filesystem::remove_all(folder);
    return 0;
}
