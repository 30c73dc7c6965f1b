// What names of one std::hash value cost each reader that keys a table by
// names from outside, against as many ordinary names of the same length:
// the entry names of a Word document, the relationship ids of a workbook, the
// sections and keys of an INI file and the class names of a model overview.
//   colliding_names_bench [names ...]   (default: 40000 80000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Json.h"
#include "documents/reading/TextExtraction.h"
#include "host/ModelCache.h"
#include "platform/IniFile.h"
#include "tests/documents/reading/CollidingPackages.h"
#include "tests/fakes/CollidingNames.h"
#include "tests/fakes/TempFolder.h"

using namespace quarvel;

namespace {

using TNames = std::vector<std::string>;

struct TReader {
    const char* Label;
    fakes::TByteFilter Allowed;
    // Makes the input of the names (outside the measured time) and returns the work that reads it.
    std::function<std::function<void()>(const TNames& names, const std::filesystem::path& file)> Prepare;
};

std::function<void()> IniReading(std::string text, std::function<std::string(const TIniFile&, std::size_t)> read,
                                 std::size_t count) {
    return [text = std::move(text), read, count] {
        const TIniFile ini = TIniFile::Parse(text);
        for (std::size_t i = 0; i < count; ++i)
            if (read(ini, i).empty()) std::abort();
    };
}

const std::vector<TReader>& Readers() {
    static const std::vector<TReader> readers = {
        {".docx entry names", fakes::ZipNameByte,
         [](const TNames& names, const std::filesystem::path& file) -> std::function<void()> {
             testkit::WriteDocxWithEntryNames(file, names);
             return [file] { DocxToText(file); };
         }},
        {".xlsx relationship ids", fakes::XmlValueByte,
         [](const TNames& names, const std::filesystem::path& file) -> std::function<void()> {
             testkit::WriteXlsxWithRelationshipIds(file, names);
             return [file] {
                 bool truncated = false;
                 XlsxToText(file, 100, truncated);
             };
         }},
        {"INI sections", fakes::IniNameByte,
         [](const TNames& names, const std::filesystem::path&) {
             std::string text;
             for (const std::string& name : names) text += "[" + name + "]\r\nURL=x\r\n";
             return IniReading(std::move(text), [names](const TIniFile& ini, std::size_t i) {
                 return ini.ReadString(names[i], "url");
             }, names.size());
         }},
        {"INI keys", fakes::IniNameByte,
         [](const TNames& names, const std::filesystem::path&) {
             std::string text = "[Viele]\r\n";
             for (const std::string& name : names) text += name + "=x\r\n";
             return IniReading(std::move(text), [names](const TIniFile& ini, std::size_t i) {
                 return ini.ReadString("Viele", names[i]);
             }, names.size());
         }},
        {"model overview classes", fakes::AsciiNameByte,
         [](const TNames& names, const std::filesystem::path&) -> std::function<void()> {
             auto classes = std::make_shared<Json>(Json::array());
             for (const std::string& name : names) classes->push_back(Json{{"name", name}});
             return [classes] {
                 TModelCache cache;
                 cache.LoadOverview(classes.get());
             };
         }},
    };
    return readers;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty()) counts = {40000, 80000};
    fakes::TTempFolder temp;
    std::printf("%-24s %8s %14s %14s %7s\n", "reader", "names", "colliding s", "ordinary s", "ratio");
    for (const TReader& reader : Readers()) {
        for (const std::size_t count : counts) {
            const auto colliding = reader.Prepare(fakes::StdHashCollidingNames(count, reader.Allowed),
                                                  temp.Path() / "kollidierend");
            const auto ordinary = reader.Prepare(fakes::StdHashOrdinaryNames(count, reader.Allowed),
                                                 temp.Path() / "gewoehnlich");
            // A slow colliding run is measured once.
            double c = fakes::BestSeconds(colliding, 1);
            if (c < 5) c = std::min(c, fakes::BestSeconds(colliding, 2));
            const double o = fakes::BestSeconds(ordinary, 3);
            std::printf("%-24s %8zu %14.3f %14.3f %7.2f\n", reader.Label, count, c, o, c / o);
            std::fflush(stdout);
        }
    }
    std::string size;
    {
        const std::filesystem::path file = temp.Path() / "groesse.docx";
        testkit::WriteDocxWithEntryNames(file, fakes::StdHashCollidingNames(counts.back(), fakes::ZipNameByte));
        size = fmt::format("{:.1f} MB", static_cast<double>(std::filesystem::file_size(file)) / 1e6);
    }
    std::printf("(.docx of %zu colliding entry names: %s)\n", counts.back(), size.c_str());
    return 0;
}
