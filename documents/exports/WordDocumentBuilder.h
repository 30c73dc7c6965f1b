#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/exports/ExportTable.h"

namespace quarvel {

enum class TWordBlockKind { wbHeading, wbParagraph, wbBullets, wbTable };

struct TWordBlock {
    TWordBlockKind Kind = TWordBlockKind::wbParagraph;
    int Level = 0;
    std::string Text;
    std::vector<std::string> Items;
    std::unique_ptr<TExportTable> Table;
};

// Collects headings, paragraphs, bullet lists and tables and writes them as a
// minimal .docx package (A4, direct formatting only).
class TWordDocumentBuilder {
public:
    int BlockCount() const { return static_cast<int>(FBlocks.size()); }
    const TWordBlock& Block(int index) const { return FBlocks.at(static_cast<std::size_t>(index)); }

    void AddHeading(std::string text, int level);
    void AddParagraph(std::string text);
    void AddBullets(std::vector<std::string> items);
    // The table stays owned by the document; the caller fills it.
    TExportTable& AddTable(std::string caption);

    void SetCompressionLevel(int level) { FLevel = level; }
    // Writes next to the file and renames over it, so a failure keeps what was there.
    void SaveToFile(const std::filesystem::path& fileName);

private:
    std::vector<TWordBlock> FBlocks;
    int FLevel = -1;
};

}  // namespace quarvel
