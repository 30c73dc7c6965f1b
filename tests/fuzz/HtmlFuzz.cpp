// The HTML reader and the character references: a page decoded as a browser
// decodes a file (in its declared encoding too), whole and as if a read limit
// had cut it; references decoded at once and in pieces must agree.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Utf8.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/HtmlEncoding.h"
#include "documents/reading/TextExtraction.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

QUARVEL_FUZZ_TARGET(Html) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string page = DecodeHtmlFile(std::string(input), size > 0 && data[size - 1] % 2 == 0);
    // The text is written inside the page's own buffer: never longer than the
    // page, but for the U+FFFD that a NUL byte may become.
    const std::string text = HtmlToText(page);
    const auto nuls = static_cast<std::size_t>(std::count(page.begin(), page.end(), '\0'));
    if (!IsValidUtf8(text) || text.size() > page.size() + 2 * nuls) std::abort();
    const std::string whole = page;
    DropCutMarkup(page);
    if (!whole.starts_with(page) || !IsValidUtf8(HtmlToText(page))) std::abort();

    std::string decoded;
    AppendXmlUnescaped(decoded, page);
    const std::size_t cut = size == 0 ? 0 : data[0] % (page.size() + 1);
    TXmlTextDecoder decoder;
    std::string pieces;
    decoder.Feed(std::string_view(page).substr(0, cut), pieces);
    decoder.Feed(std::string_view(page).substr(cut), pieces);
    decoder.Finish(pieces);
    if (pieces != decoded || !IsValidUtf8(decoded)) std::abort();
    return 0;
}
