// The workbook reader, and the Word reader beside it, on packages made from
// the input: either the input is the ZIP file itself, or (first byte odd) its
// rest holds the texts of the parts a workbook has, separated by "\n=====\n",
// which a ZIP is made of (the first part is also the Word document's text).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Utf8.h"
#include "documents/ZipWriter.h"
#include "documents/reading/TextExtraction.h"
#include "tests/fuzz/FuzzInputFile.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

namespace {

const char* const kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                              "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};

std::filesystem::path WorkbookFile() { return fuzz::InputFile(".xlsx"); }

void WriteWorkbook(std::string_view input) {
    if (!input.empty() && (static_cast<unsigned char>(input[0]) & 1) != 0) {
        input.remove_prefix(1);
        TZipWriter zip(WorkbookFile(), 0);
        zip.AddEntry("word/document.xml", input.substr(0, input.find("\n=====\n")));
        for (const char* part : kParts) {
            const std::size_t end = input.find("\n=====\n");
            zip.AddEntry(part, input.substr(0, end));
            if (end == std::string_view::npos) break;
            input.remove_prefix(end + 7);
        }
        zip.Close();
        return;
    }
    fuzz::WriteBytes(WorkbookFile(), input);
}

void Read(int maxRows, std::size_t maxOutput) {
    bool truncated = false;
    try {
        const std::string text = XlsxToText(WorkbookFile(), maxRows, truncated, maxOutput);
        // What the model receives is valid UTF-8, within the bound and a line.
        if (!IsValidUtf8(text) || text.size() > maxOutput + 16384 + 64) std::abort();
    } catch (const EQuarvel&) {
        // A damaged package is the attachment's German error.
    }
}

}  // namespace

QUARVEL_FUZZ_TARGET(Xlsx) {
    WriteWorkbook(std::string_view(reinterpret_cast<const char*>(data), size));
    Read(5000, kXlsxDefaultOutputBytes);
    Read(2, 512);  // the row limit and the text's bound, met early
    try {
        if (!IsValidUtf8(DocxToText(WorkbookFile()))) std::abort();
    } catch (const EQuarvel&) {
        // A damaged package is the attachment's German error.
    }
    std::error_code ec;
    std::filesystem::remove(WorkbookFile(), ec);
    return 0;
}
