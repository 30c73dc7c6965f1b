#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "documents/XmlTextDecoder.h"  // XmlUnescape, shared by the readers
#include "documents/ZipReader.h"

namespace quarvel {

// Plain text of attached files for the model. Office packages are read through
// the capped ZIP reader (an over-large part raises EZipError); everything that
// comes out is valid UTF-8 with CRLF line breaks where lines are made here.

// Output cap of XlsxToText: past it the remaining sheets and rows are left out
// and `truncated` is set. Far above what an attachment keeps, far below what a
// hostile sheet could make a naive reader allocate.
constexpr std::size_t kXlsxDefaultOutputBytes = 8u << 20;

// One tab-separated block per sheet; `truncated` is set when a sheet had more
// than maxRows rows or the output reached maxOutputBytes.
std::string XlsxToText(const std::filesystem::path& file, int maxRows, bool& truncated,
                       std::size_t maxOutputBytes = kXlsxDefaultOutputBytes);
// Output cap of DocxToText, as the workbook's: the text stops there and the
// rest of the document is not read.
constexpr std::size_t kDocxDefaultOutputBytes = kXlsxDefaultOutputBytes;

// Paragraphs on lines, a table row on one line with its cells separated by tabs.
// What a reader does not see (deleted text, field codes, the copy of alternative
// content kept for older programs) is left out. document.xml is read in pieces,
// however long it is, as far as the text reaches maxOutputBytes, the markup of
// styles and text read kMarkupPerTextByte times maxOutputBytes and the text read
// (the styles at most kStyleMarkupPerTextByte times maxOutputBytes), or the
// archive may unpack no more; `cut` tells whether it stopped before the part's
// end. A document of up to 2 × kMarkupPerTextByte bytes of markup for a byte
// of text reaches the text's bound first (Word writes tables of short cells
// with 50 and more, so the bound stays well above what it writes).
constexpr std::uint64_t kMarkupPerTextByte = 16;
constexpr std::uint64_t kStyleMarkupPerTextByte = 2;
std::string DocxToText(const std::filesystem::path& file);
std::string DocxToText(const std::filesystem::path& file, bool& cut,
                       std::size_t maxOutputBytes = kDocxDefaultOutputBytes, const TZipLimits& limits = {});
// The text a browser shows: scripts, styles, comments and templates left out,
// references read, a cell's end a tab, a line's, row's, block's or the title's
// end a line break; inside svg and math every element is an ordinary one and
// CDATA is text. A NUL byte goes where a browser drops it and is U+FFFD where
// it replaces it. Takes the page over: its steps work inside its buffer.
std::string HtmlToText(std::string html);
// A page that a read limit cut, without the tag, comment, script or style that
// the cut left open: its rest (a picture's Base64, say) is no text.
void DropCutMarkup(std::string& html);

// The text of a file whose encoding is not declared: a byte-order mark picks
// UTF-8, UTF-16LE or UTF-16BE; otherwise UTF-8 when the bytes are shaped like it,
// else Windows-1252. At most maxBytes are read (`cut` tells whether the file
// went on); a sequence split by that limit is dropped, never misread.
std::string ReadTextFileAutoEncoding(const std::filesystem::path& file, std::uint64_t maxBytes = UINT64_MAX,
                                     bool* cut = nullptr);
// The same decision on bytes in memory.
std::string DecodeTextAutoEncoding(std::string_view bytes, bool cutAtEnd = false);
// The same on bytes handed over: valid UTF-8 comes back in their own buffer.
std::string DecodeTextAutoEncoding(std::string&& bytes, bool cutAtEnd = false);
// Windows-1252 bytes in UTF-8 (its five unassigned bytes as their C1 controls).
std::string DecodeWindows1252(std::string_view bytes);
// The bytes without a UTF-8 sequence that their end cuts short.
std::string_view WithoutCutUtf8Sequence(std::string_view bytes);

// Shared routines of the readers.
// The first entry whose name equals `name` ignoring ASCII letter case, else the
// first that equals it with "\\" for "/"; null when there is none.
const TZipEntryInfo* FindZipEntry(TZipReader& archive, std::string_view name);
std::string ZipEntryText(TZipReader& archive, std::string_view name);
// The same entry in pieces, each valid UTF-8 (a sequence split between pieces is
// joined first), for readers that scan as they go; false when it is missing.
// A reader that keeps only what it needs may allow the entry more than the
// archive's per-entry limit (maxEntryBytes, 0: that limit).
bool ZipEntryTextChunks(TZipReader& archive, std::string_view name,
                        const std::function<void(std::string_view)>& sink, std::uint64_t maxEntryBytes = 0);
std::string StripTags(std::string_view text);
// The same inside the text's own buffer.
void StripTagsInPlace(std::string& text);
// Group n of the first match of the pattern (dot-all); empty when none.
std::string RegexGroup(std::string_view text, std::string_view pattern, int n);
// Spreadsheet column letters to a number: A 1, Z 26, AA 27; 0 for anything
// that is not letters or lies beyond what fits.
std::int64_t ColumnIndex(std::string_view letters);

}  // namespace quarvel
