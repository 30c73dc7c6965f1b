// The Word reader on packages made from the input: either the input is the ZIP
// file itself, or (first byte odd) its rest is the text of word/document.xml,
// which a package is made of. Read with the attachment's bound and with a small
// one, so that the bound is met early and often.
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

std::filesystem::path DocxFile() { return fuzz::InputFile(".docx"); }

void WriteDocx(std::string_view input) {
    if (!input.empty() && (static_cast<unsigned char>(input[0]) & 1) != 0) {
        TZipWriter zip(DocxFile(), 1);
        zip.AddEntry("word/document.xml", input.substr(1));
        zip.Close();
        return;
    }
    fuzz::WriteBytes(DocxFile(), input);
}

void Read(std::size_t maxOutput) {
    try {
        bool cut = false;
        const std::string text = DocxToText(DocxFile(), cut, maxOutput);
        // What the model receives is valid UTF-8 and within the bound.
        if (!IsValidUtf8(text) || text.size() > maxOutput) std::abort();
    } catch (const EQuarvel&) {
        // A damaged package is the attachment's German error.
    }
}

}  // namespace

QUARVEL_FUZZ_TARGET(Docx) {
    WriteDocx(std::string_view(reinterpret_cast<const char*>(data), size));
    Read(kDocxDefaultOutputBytes);
    Read(512);
    std::error_code ec;
    std::filesystem::remove(DocxFile(), ec);
    return 0;
}
