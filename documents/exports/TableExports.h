#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/Json.h"
#include "documents/exports/ExportTable.h"

namespace quarvel {

using TExportTableList = std::vector<const TExportTable*>;

// Standalone HTML page, JSON document and XML document of a list of tables. Each
// file begins with the UTF-8 byte-order mark, is streamed to a file beside the
// target and renamed into place. `now` stamps the "created" texts.
void ExportTablesToHtml(const TExportTableList& tables, std::string_view title, const std::filesystem::path& fileName,
                        TDateTime now = SystemClock().Now());
void ExportTablesToJson(const TExportTableList& tables, std::string_view title, const std::filesystem::path& fileName,
                        TDateTime now = SystemClock().Now());
void ExportTablesToXml(const TExportTableList& tables, std::string_view title, const std::filesystem::path& fileName,
                       TDateTime now = SystemClock().Now());

// Creates the folder and writes the BOM and the text.
void WriteUtf8File(const std::filesystem::path& fileName, std::string_view text);

// null, integers for whole numbers up to 2^53, other numbers, "yyyy-mm-dd"
// strings for dates, Booleans and strings. Non-finite numbers become null.
Json CellToJSON(const TExportCell& cell);
std::string CellToXmlText(const TExportCell& cell);
// An XML element name for a caption: letters, digits, "_", "-" and "."; blanks
// become "_"; "Feld" when nothing is left; "_" in front when it must not start so.
std::string XmlElementName(std::string_view caption);
// The JSON member names of a table's columns: a repeated caption gets " (2)",
// " (3)", ... so no column is lost to a reader that keeps one member per name.
std::vector<std::string> UniqueJsonKeys(const std::vector<std::string>& captions);

}  // namespace quarvel
