/*
 * Turns tool input into export files. ToolExport writes one or more tables as xlsx, html, json or
 * xml, and ToolExportWord builds a docx from headings, paragraphs, bullet lists and tables. Each
 * table is filled either from rows given in the input or from an object search through the bridge,
 * which is reached through TBridgeAccess only when a query needs it. For xlsx the workbook takes
 * the tables, is saved and kept, and only then is an optional pivot added to the saved file
 * through Excel. Both tools log the file, call OnFileCreated when it is set, and return a JSON
 * description of what was written.
 */
#include <ctime>
#include <fmt/format.h>
#include <functional>
#include <memory>

#include "common/Text.h"
#include "documents/exports/ExcelAutomation.h"
#include "documents/exports/ExcelWorkbookBuilder.h"
#include "documents/exports/ExportFileName.h"
#include "documents/exports/ExportTable.h"
#include "documents/exports/TableExports.h"
#include "documents/exports/WordDocumentBuilder.h"
#include "host/KYBridge.h"
#include "host/WorkerJson.h"
#include "host/AssistantTools.h"

namespace quarvel {

namespace {

// Row count asked of a query table when max_results is missing, zero or negative.
constexpr int kQueryDefaultRows = 10000;
// Passed to SearchObjects as its hard limit, where the request's top is the smaller of the two, so
// a max_results of 150000 sends 100000.
constexpr int kQueryHardLimit = 100000;

// The bridge is asked for only when a table comes from a query, so tables the
// model hands over itself export without a connection.
using TBridgeAccess = std::function<TKYBridge&()>;

// Forwards to the TAssistantTools input readers so the free functions below can use them.
std::string InStr(const Json* in, std::string_view name, std::string_view def = {}) {
    return TAssistantTools::InputStr(in, name, def);
}

const Json* InArray(const Json* in, std::string_view name) { return TAssistantTools::InputArray(in, name); }

// "dd.mm.yyyy hh:nn" in local time.
std::string GermanStamp(TDateTime when) {
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 in the format;
    // localtime_r fills the caller's tm rather than a shared one.
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                       tm.tm_min);
}

// A given file name keeps the file-name rules; without one the title names the
// file, taken whole: a title is no path, and its dots are no extension.
TExportFileReservation ReserveExport(const std::filesystem::path& folder, const Json* input, const std::string& title,
                                     std::string_view extension, TDateTime now) {
    // An empty or missing file_name falls through to the title branch.
    const std::string fileName = InStr(input, "file_name");
    if (!fileName.empty()) return TExportFileReservation(folder, fileName, extension, now);
    return TExportFileReservation(folder, title, extension, now, TExportNameKind::Title);
}

// Column captions come from "columns" as text. Array rows map by position, object rows by caption
// as key, and a scalar row goes into the first column. Every row is exactly as wide as the column
// list.
void FillTableFromRows(TExportTable& table, const Json* entry) {
    if (const Json* columns = InArray(entry, "columns"))
        for (const Json& caption : *columns) table.AddColumn(JsonValueToText(caption));
    const Json* rows = InArray(entry, "rows");
    if (!rows) return;
    // The width is fixed before any row is read; with no columns it is 0, and each row is still
    // added as an empty row.
    const std::size_t width = table.Columns().size();
    table.ReserveRows(rows->size());
    for (const Json& row : *rows) {
        TExportRow cells(width);
        if (row.is_array()) {
            // With columns A and B, the row [1,2,3] gives cells 1 and 2 and drops the 3; the row
            // [1] leaves B as a default cell.
            for (std::size_t j = 0; j < width && j < row.size(); ++j) cells[j] = TExportCell::FromJSON(row[j]);
        } else if (row.is_object()) {
            for (std::size_t j = 0; j < width; ++j) {
                // Keys are matched exactly against the captions as stored, with no trimming or
                // case folding.
                const auto it = row.find(table.Columns()[j]);
                if (it != row.end()) cells[j] = TExportCell::FromJSON(*it);
            }
        } else if (width > 0) {
            cells[0] = TExportCell::FromJSON(row);
        }
        table.AddRow(std::move(cells));
    }
}

// Returns the class name as the worker writes it.
std::string FillTableFromQuery(TExportTable& table, const Json& query, TKYBridge& bridge) {
    const std::string requested = InStr(&query, "class_name");
    // Fails before any bridge call when the class name is missing.
    if (requested.empty()) throw EAssistantTools("query.class_name fehlt.");
    // The worker gets the same trimmed names the columns are looked up by: a
    // name with blanks around it would otherwise be refused there, or give a
    // column that never finds its values.
    std::vector<std::string> properties;
    // select stays null when no "properties" array is given, so no select is sent; an array of
    // blank names still sends an empty select.
    Json select;
    if (const Json* list = InArray(&query, "properties")) {
        select = Json::array();
        for (const Json& element : *list) {
            std::string name = Trimmed(JsonValueToText(element));
            if (name.empty()) continue;
            select.push_back(name);
            properties.push_back(std::move(name));
        }
    }
    // A negative or zero max_results, for example -5, becomes the 10000-row default.
    int maxResults = TAssistantTools::InputInt(&query, "max_results", kQueryDefaultRows);
    if (maxResults <= 0) maxResults = kQueryDefaultRows;
    const bool withOid = TAssistantTools::InputBool(&query, "include_oid", false);

    const Json answer = bridge.SearchObjects(requested, InArray(&query, "filters"), InStr(&query, "order_by"),
                                             InStr(&query, "order_direction"), maxResults,
                                             select.is_array() ? &select : nullptr, kQueryHardLimit);
    // The worker's spelling of the class is used for display names and for the summary; the
    // request's spelling is used only when the answer names none.
    std::string className = InStr(&answer, "class_name");
    if (className.empty()) className = requested;

    // Column order is the display name, then one column per property in request order, then the
    // OID if asked for; each row below pushes its cells in the same order, so rows match the
    // column count.
    table.AddColumn("Bezeichnung");
    // PropertyDisplayName never throws and falls back to the property name itself.
    for (const auto& name : properties) table.AddColumn(bridge.PropertyDisplayName(className, name));
    if (withOid) table.AddColumn("OID");

    // An answer with no items, or with null items, gives a table with headers only; only a
    // non-array items value is refused.
    const auto items = answer.is_object() ? answer.find("items") : answer.end();
    if (!answer.is_object() || items == answer.end() || items->is_null()) return className;
    if (!items->is_array())
        throw EAssistantTools("Die Suchantwort des Workers für " + className + " enthält keine Objektliste.");
    table.ReserveRows(items->size());
    for (const Json& item : *items) {
        // Items that are not objects are skipped, so the row count can be lower than the number of
        // items.
        if (!item.is_object()) continue;
        TExportRow cells;
        cells.reserve(properties.size() + 2);
        cells.push_back(TExportCell::FromText(InStr(&item, "display_name")));
        for (const auto& name : properties) {
            // The lookup uses the trimmed property name, and a property missing from the item
            // gives an empty cell.
            const auto it = item.find(name);
            cells.push_back(it == item.end() ? TExportCell() : TExportCell::FromJSON(*it));
        }
        if (withOid) cells.push_back(TExportCell::FromText(InStr(&item, "oid")));
        table.AddRow(std::move(cells));
    }
    return className;
}

// Fills a table from a table entry; returns the class name of a query table,
// the empty text for a table of given rows.
std::string FillTable(TExportTable& table, const Json* entry, const TBridgeAccess& bridge) {
    // A "query" object wins: columns and rows in the same entry are then ignored. Only this branch
    // calls bridge(), so tables of given rows need no connection.
    if (const Json* query = TAssistantTools::InputObject(entry, "query"))
        return FillTableFromQuery(table, *query, bridge());
    FillTableFromRows(table, entry);
    return {};
}

// AddTable grows Tables, ClassNames and Summary together, so the same index refers to the same
// table in all three.
struct TCollectedTables {
    std::vector<std::unique_ptr<TExportTable>> Tables;
    std::vector<std::string> ClassNames;  // per table; empty for given rows
    Json Summary = Json::array();
    std::int64_t TotalRows = 0;
};

void AddTable(TCollectedTables& out, const Json* entry, const std::string& defaultName, const TBridgeAccess& bridge) {
    // sheet_name wins over name, which wins over the default name.
    std::string name = InStr(entry, "sheet_name", InStr(entry, "name", defaultName));
    auto table = std::make_unique<TExportTable>(name);
    // If filling throws, nothing is appended and TotalRows is unchanged.
    std::string className = FillTable(*table, entry, bridge);
    Json summary = Json::object();
    summary["table"] = std::move(name);
    if (!className.empty()) summary["class_name"] = className;
    summary["columns"] = table->ColumnCount();
    summary["rows"] = table->RowCount();
    out.TotalRows += table->RowCount();
    out.Summary.push_back(std::move(summary));
    out.ClassNames.push_back(std::move(className));
    out.Tables.push_back(std::move(table));
}

TCollectedTables CollectTables(const Json* input, const TBridgeAccess& bridge) {
    TCollectedTables out;
    // An empty "sheets" array says nothing; the tables may still stand in "tables".
    const Json* entries = InArray(input, "sheets");
    // An empty "tables" array also falls through to the single-table case below.
    if (!entries || entries->empty()) entries = InArray(input, "tables");
    if (!entries || entries->empty()) {
        // With neither list, the input object itself describes one table, named by its title or by
        // the default sheet name.
        AddTable(out, input, InStr(input, "title", "Tabelle1"), bridge);
        return out;
    }
    int position = 0;
    for (const Json& entry : *entries) {
        // The position counts every entry, including entries that are skipped, so [object, 5,
        // object] names its tables Tabelle1 and Tabelle3. If no entry is an object, Tables stays
        // empty.
        ++position;
        if (entry.is_object()) AddTable(out, &entry, "Tabelle" + std::to_string(position), bridge);
    }
    return out;
}

// What the pivot step needs of the first table once the workbook owns it.
struct TPivotSource {
    std::string SheetName;
    int RowCount = 0;
    std::vector<std::string> Columns;
    std::string ClassName;
};

// Maps pivot field names to column captions in three steps: an exact match on folded, trimmed
// captions; then, for a query table, the same match on the property's display name; then the first
// folded caption that contains the name. It keeps references to the source and the bridge, so it
// must not outlive them; CreatePivot keeps it local.
class TPivotFieldResolver {
public:
    TPivotFieldResolver(const TPivotSource& source, const TBridgeAccess& bridge) : FSource(source), FBridge(bridge) {
        for (const auto& caption : source.Columns) {
            FFolded.push_back(UnicodeFold(caption));
            FFoldedTrimmed.push_back(UnicodeFold(Trimmed(caption)));
        }
    }

    // Column captions exactly as stored; names that match no column go to Unresolved.
    Json Resolve(const Json* names) {
        Json out = Json::array();
        if (!names) return out;
        for (const Json& element : *names) {
            // Blank names are dropped without being reported as unresolved.
            const std::string name = Trimmed(JsonValueToText(element));
            if (name.empty()) continue;
            const std::string caption = ResolveField(name);
            if (caption.empty()) Unresolved.push_back(name);
            else out.push_back(caption);
        }
        return out;
    }

    Json Unresolved = Json::array();

private:
    std::string ResolveField(const std::string& name) const {
        const std::string wanted = UnicodeFold(name);
        if (const std::string* hit = FindEqual(wanted)) return *hit;
        if (!FSource.ClassName.empty()) {
            // Only this step reaches the bridge, so resolving fields for a table of given rows
            // needs no connection.
            const std::string display = Trimmed(FBridge().PropertyDisplayName(FSource.ClassName, name));
            if (!display.empty())
                if (const std::string* hit = FindEqual(UnicodeFold(display))) return *hit;
        }
        // Columns are tried in order, so the first caption containing the name wins, even when a
        // later caption would also match.
        for (std::size_t i = 0; i < FFolded.size(); ++i)
            if (Contains(FFolded[i], wanted)) return FSource.Columns[i];
        return {};
    }
    const std::string* FindEqual(const std::string& folded) const {
        for (std::size_t i = 0; i < FFoldedTrimmed.size(); ++i)
            if (FFoldedTrimmed[i] == folded) return &FSource.Columns[i];
        return nullptr;
    }

    const TPivotSource& FSource;
    const TBridgeAccess& FBridge;
    std::vector<std::string> FFolded;         // captions as stored, for the part match
    std::vector<std::string> FFoldedTrimmed;  // trimmed, for the whole-name matches
};

std::vector<std::string> TextList(const Json& array) {
    std::vector<std::string> out;
    // Resolve only ever pushes strings, so get<std::string> holds for every element.
    for (const Json& element : array) out.push_back(element.get<std::string>());
    return out;
}

// Never raises for a pivot problem: the export stands, and the result says why
// there is no pivot table.
Json CreatePivot(TAssistantTools& tools, const TBridgeAccess& bridge, const Json& request,
                 const TPivotSource& source, const std::filesystem::path& fileName, bool& excelOpened) {
    TPivotFieldResolver resolver(source, bridge);
    // The function name defaults to count; the spec gets it unchanged, while the result gets its
    // caption.
    const std::string function = InStr(&request, "function", "count");
    Json result = Json::object();
    result["sheet"] = source.SheetName;
    result["rows"] = resolver.Resolve(InArray(&request, "rows"));
    result["columns"] = resolver.Resolve(InArray(&request, "columns"));
    result["values"] = resolver.Resolve(InArray(&request, "values"));
    result["function"] = PivotFunctionCaption(function);

    TPivotSpec spec;
    spec.SheetName = source.SheetName;
    spec.RowCount = source.RowCount;
    spec.ColumnCount = static_cast<int>(source.Columns.size());
    // The spec is built from the resolved captions, so the result reports exactly the fields that
    // are sent to Excel.
    spec.RowFields = TextList(result["rows"]);
    spec.ColumnFields = TextList(result["columns"]);
    spec.ValueFields = TextList(result["values"]);
    spec.FunctionName = function;
    spec.Chart = TAssistantTools::InputBool(&request, "chart", false);
    spec.PivotSheetName = InStr(&request, "sheet_name", "Pivot");

    // Only the row fields are required; empty column and value lists still lead to a pivot
    // attempt.
    if (spec.RowFields.empty()) {
        result["status"] = "skipped";
        result["message"] =
            "Kein gültiges Zeilenfeld für die Pivot-Tabelle (pivot.rows muss Spalten der Tabelle nennen); die Datei "
            "wurde ohne Pivot-Tabelle erstellt.";
        tools.Log("Pivot übersprungen: kein Zeilenfeld aufgelöst");
    } else if (!ExcelAvailable()) {
        result["status"] = "skipped";
        result["message"] =
            "Excel ist auf diesem Rechner nicht installiert; die Datei wurde ohne Pivot-Tabelle erstellt und normal "
            "geöffnet.";
        tools.Log("Pivot übersprungen: Excel nicht installiert");
    } else {
        try {
            // excelOpened is passed by reference and keeps whatever value it has when this call
            // throws; that value picks the failure message and later stops ToolExport from opening
            // the file a second time.
            const std::string summary = CreateExcelPivot(fileName, spec, excelOpened);
            result["status"] = "created";
            result["message"] = summary;
            tools.Log(summary);
        } catch (const std::exception& e) {
            result["status"] = "failed";
            result["message"] = std::string(e.what()) + (excelOpened
                                                             ? " Die Datei ist in Excel geöffnet, aber ohne Pivot-Tabelle."
                                                             : " Die Datei wurde ohne Pivot-Tabelle erstellt.");
            tools.Log(std::string("Pivot fehlgeschlagen: ") + e.what());
        }
    }
    // Unresolved names are reported whatever the status, including when the pivot is created.
    if (!resolver.Unresolved.empty()) result["unresolved_fields"] = std::move(resolver.Unresolved);
    return result;
}

}  // namespace

Json TAssistantTools::ToolExport(const Json* input, std::string_view format) {
    // The format is checked before any table is collected, so an unknown format makes no bridge
    // calls.
    const bool xlsx = format == "xlsx";
    if (!xlsx && format != "html" && format != "json" && format != "xml")
        throw EAssistantTools("Unbekanntes Exportformat \"" + std::string(format) + "\".");
    // Captures this; RequireBridge runs only when a query table or a pivot field lookup calls the
    // accessor.
    const TBridgeAccess bridge = [this]() -> TKYBridge& { return RequireBridge(); };
    TCollectedTables collected = CollectTables(input, bridge);
    // Only xlsx refuses an empty table list; the other formats are written even with no tables.
    if (xlsx && collected.Tables.empty())
        throw EAssistantTools(
            "Für die Excel-Datei fehlt eine Tabelle: \"sheets\" bzw. \"tables\" enthält kein Tabellenobjekt "
            "({name, query} oder {name, columns, rows}). Es wurde keine Datei geschrieben.");

    const TDateTime now = FClock->Now();
    std::string title = InputStr(input, "title");
    // The stamped default title is used only as the document title, while ReserveExport receives
    // the input title as given.
    if (title.empty()) title = "Export " + GermanStamp(now);
    TExportFileReservation file = ReserveExport(FExportFolder, input, InputStr(input, "title"), "." + std::string(format), now);
    const std::string path = file.Path().string();

    Json pivot;
    bool excelOpened = false;
    if (xlsx) {
        TExcelWorkbookBuilder workbook;
        // The tables are moved into the workbook and the entries of collected.Tables are left
        // empty, so the pivot source below is read back through workbook.Sheet(0). ClassNames has
        // an entry because an empty Tables list was refused above.
        for (auto& table : collected.Tables) workbook.AddTable(std::move(table));
        const TExportTable& first = workbook.Sheet(0);
        const TPivotSource source{first.Name(), first.RowCount(), first.Columns(), collected.ClassNames.front()};
        // The file is saved and kept before the pivot step, so a pivot that is skipped or fails
        // still leaves the export on disk.
        workbook.SaveToFile(file.Path());
        file.Keep();
        if (const Json* request = InputObject(input, "pivot"))
            pivot = CreatePivot(*this, bridge, *request, source, file.Path(), excelOpened);
    } else {
        TExportTableList tables;
        tables.reserve(collected.Tables.size());
        for (const auto& table : collected.Tables) tables.push_back(table.get());
        if (format == "html") ExportTablesToHtml(tables, title, file.Path(), now);
        else if (format == "json") ExportTablesToJson(tables, title, file.Path(), now);
        else ExportTablesToXml(tables, title, file.Path(), now);
        file.Keep();
    }

    Log(AsciiUpper(format) + "-Datei erstellt: " + path + " (" + IntToText(collected.TotalRows) + " Zeilen)");
    // The file is opened only if the caller wants it and Excel has not already opened it for the
    // pivot.
    if (OnFileCreated) OnFileCreated(this, path, InputBool(input, "open", true) && !excelOpened);

    Json result = Json::object();
    result["file"] = path;
    result["format"] = format;
    result["total_rows"] = collected.TotalRows;
    result["tables"] = std::move(collected.Summary);
    // The pivot key appears only when a pivot object was given for an xlsx export.
    if (!pivot.is_null()) result["pivot"] = std::move(pivot);
    return result;
}

Json TAssistantTools::ToolExportWord(const Json* input) {
    const TBridgeAccess bridge = [this]() -> TKYBridge& { return RequireBridge(); };
    TWordDocumentBuilder document;
    const std::string title = InputStr(input, "title");
    if (!title.empty()) document.AddHeading(title, 1);
    int tables = 0;
    if (const Json* content = InputArray(input, "content")) {
        for (const Json& block : *content) {
            // A block that is not an object becomes a paragraph of its text.
            if (!block.is_object()) {
                document.AddParagraph(JsonValueToText(block));
                continue;
            }
            // The type is compared in lower case, and any unknown type becomes a paragraph.
            const std::string type = AsciiLower(InputStr(&block, "type", "paragraph"));
            std::string text = InputStr(&block, "text");
            if (type == "heading") {
                // Headings default to level 2; the document title above uses level 1.
                document.AddHeading(std::move(text), InputInt(&block, "level", 2));
            } else if (type == "bullets") {
                std::vector<std::string> items;
                if (const Json* list = InputArray(&block, "items"))
                    for (const Json& item : *list) items.push_back(JsonValueToText(item));
                document.AddBullets(std::move(items));
            } else if (type == "table") {
                // The caption defaults to the block's text; the class name returned by FillTable
                // is not used here, but a query block still needs the bridge.
                FillTable(document.AddTable(InputStr(&block, "caption", text)), &block, bridge);
                ++tables;
            } else {
                document.AddParagraph(std::move(text));
            }
        }
    }
    // Fails before any file is reserved when nothing was added.
    if (document.BlockCount() == 0) throw EAssistantTools("export_word: weder title noch content angegeben.");

    TExportFileReservation file = ReserveExport(FExportFolder, input, title, ".docx", FClock->Now());
    const std::string path = file.Path().string();
    document.SaveToFile(file.Path());
    file.Keep();
    Log("Word-Datei erstellt: " + path);
    if (OnFileCreated) OnFileCreated(this, path, InputBool(input, "open", true));

    Json result = Json::object();
    result["file"] = path;
    result["format"] = "docx";
    result["tables"] = tables;
    return result;
}

}  // namespace quarvel
