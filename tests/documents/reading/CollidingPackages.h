#pragma once
// Office packages that hold many names chosen by whoever wrote them: the entry
// names of a Word document, the relationship ids of a workbook. Shared by the
// tests and the benchmark of colliding names.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace quarvel::testkit {

// A stored (uncompressed) archive written byte by byte: quick for a hundred
// thousand entries, and any byte may stand in a name.
inline void WriteStoredZip(const std::filesystem::path& path,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    auto put = [](std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string zip, directory;
    for (const auto& [name, data] : entries) {
        const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        const std::uint64_t offset = zip.size();
        for (std::string* out : {&zip, &directory}) {
            const bool central = out == &directory;
            put(*out, central ? 0x02014b50 : 0x04034b50, 4);
            if (central) put(*out, 20, 2);  // made by
            put(*out, 20, 2);               // needed
            put(*out, 0, 2);                // flags
            put(*out, 0, 2);                // stored
            put(*out, 0, 4);                // time and date
            put(*out, crc, 4);
            put(*out, data.size(), 4);
            put(*out, data.size(), 4);
            put(*out, name.size(), 2);
            put(*out, 0, 2);  // extra
            if (central) {
                put(*out, 0, 2);  // comment
                put(*out, 0, 2);  // disk
                put(*out, 0, 2);  // internal attributes
                put(*out, 0, 4);  // external attributes
                put(*out, offset, 4);
            }
            *out += name;
            if (!central) *out += data;
        }
    }
    const std::uint64_t directoryStart = zip.size();
    zip += directory;
    const bool many = entries.size() >= 0xFFFF;
    if (many) {  // ZIP64: the end record's 16-bit counts cannot hold them
        const std::uint64_t recordAt = zip.size();
        put(zip, 0x06064b50, 4);
        put(zip, 44, 8);  // size of the rest of the record
        put(zip, 45, 2);
        put(zip, 45, 2);
        put(zip, 0, 4);
        put(zip, 0, 4);
        put(zip, entries.size(), 8);
        put(zip, entries.size(), 8);
        put(zip, directory.size(), 8);
        put(zip, directoryStart, 8);
        put(zip, 0x07064b50, 4);  // locator
        put(zip, 0, 4);
        put(zip, recordAt, 8);
        put(zip, 1, 4);
    }
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, many ? 0xFFFF : entries.size(), 2);
    put(zip, many ? 0xFFFF : entries.size(), 2);
    put(zip, directory.size(), 4);
    put(zip, directoryStart, 4);
    put(zip, 0, 2);
    std::ofstream(path, std::ios::binary) << zip;
}

inline const std::string kCollidingDocumentText = "Inhalt zwischen vielen Teilen";

// A Word document of one paragraph and one small entry per name beside it.
inline void WriteDocxWithEntryNames(const std::filesystem::path& path, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(names.size() + 1);
    for (const std::string& name : names) entries.emplace_back(name, "x");
    entries.emplace_back("word/document.xml", R"(<?xml version="1.0"?><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>)" +
                                                  kCollidingDocumentText + "</w:t></w:r></w:p></w:body></w:document>");
    WriteStoredZip(path, entries);
}

// A workbook of one sheet whose relationship comes after one relationship per id.
inline void WriteXlsxWithRelationshipIds(const std::filesystem::path& path, const std::vector<std::string>& ids) {
    std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const std::string& id : ids)
        rels += R"(<Relationship Id=")" + id + R"(" Type="ws" Target="worksheets/sheet1.xml"/>)";
    rels += R"(<Relationship Id="rIdBlatt" Type="ws" Target="worksheets/sheet1.xml"/></Relationships>)";
    WriteStoredZip(path, {{"xl/workbook.xml", R"(<?xml version="1.0"?><workbook xmlns:r="r"><sheets>)"
                                              R"(<sheet name="Daten" sheetId="1" r:id="rIdBlatt"/></sheets></workbook>)"},
                          {"xl/_rels/workbook.xml.rels", rels},
                          {"xl/worksheets/sheet1.xml", R"(<?xml version="1.0"?><worksheet><sheetData>)"
                                                       R"(<row r="1"><c r="A1"><v>42</v></c></row></sheetData></worksheet>)"}});
}

}  // namespace quarvel::testkit
