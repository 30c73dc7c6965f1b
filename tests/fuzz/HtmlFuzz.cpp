// The HTML reader and the character references: a page decoded as a text
// file, whole and as if a read limit had cut it; references decoded at once
// and in pieces must agree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Utf8.h"
#include "documents/XmlTextDecoder.h"
#include "documents/reading/TextExtraction.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

QUARVEL_FUZZ_TARGET(Html) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string page = DecodeTextAutoEncoding(input);
    if (!IsValidUtf8(HtmlToText(page))) std::abort();
    DropCutMarkup(page);
    if (!IsValidUtf8(HtmlToText(page))) std::abort();

    std::string whole;
    AppendXmlUnescaped(whole, page);
    const std::size_t cut = size == 0 ? 0 : data[0] % (page.size() + 1);
    TXmlTextDecoder decoder;
    std::string pieces;
    decoder.Feed(std::string_view(page).substr(0, cut), pieces);
    decoder.Feed(std::string_view(page).substr(cut), pieces);
    decoder.Finish(pieces);
    if (pieces != whole || !IsValidUtf8(whole)) std::abort();
    return 0;
}
