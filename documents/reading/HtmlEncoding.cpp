#include "documents/reading/HtmlEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <memory>
#include <utility>

#include "common/Utf8.h"
#include "documents/reading/TextExtraction.h"

namespace quarvel {

namespace {

// ICU's converter for each encoding that is neither UTF-8, UTF-16 nor
// Windows-1252 (which the text file reader decodes itself). Shift_JIS, EUC-KR
// and Big5 are the web's: Microsoft's and Hong Kong's supersets.
constexpr std::pair<std::string_view, const char*> kConverters[] = {
    {"IBM866", "ibm-866"},           {"ISO-8859-2", "ISO-8859-2"},   {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},    {"ISO-8859-5", "ISO-8859-5"},   {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},    {"ISO-8859-8", "ISO-8859-8"},   {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"},  {"ISO-8859-13", "ISO-8859-13"}, {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},  {"KOI8-R", "KOI8-R"},           {"KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh"},      {"x-mac-cyrillic", "x-mac-cyrillic"}, {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"}, {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"}, {"windows-1255", "windows-1255"}, {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"}, {"windows-1258", "windows-1258"}, {"GBK", "GBK"},
    {"gb18030", "gb18030"},          {"Big5", "Big5-HKSCS"},         {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},  {"Shift_JIS", "windows-31j"},   {"EUC-KR", "windows-949"},
};

const char* ConverterName(std::string_view encoding) {
    for (const auto& [name, converter] : kConverters)
        if (name == encoding) return converter;
    return nullptr;
}

// A sequence that the encoding does not map becomes one U+FFFD, whatever the
// converter's own substitute is.
void SubstituteReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                    UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    static const UChar kReplacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

struct TCloseConverter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using TConverter = std::unique_ptr<UConverter, TCloseConverter>;

// The bytes decoded by ICU straight into UTF-8, a block at a time. Without
// flush a sequence that the end cuts short stays unread.
std::string DecodeWithIcu(const char* converterName, std::string_view bytes, bool cutAtEnd) {
    UErrorCode error = U_ZERO_ERROR;
    TConverter source(ucnv_open(converterName, &error));
    if (U_FAILURE(error)) return DecodeTextAutoEncoding(bytes, cutAtEnd);
    TConverter utf8(ucnv_open("UTF-8", &error));
    if (U_FAILURE(error)) return DecodeTextAutoEncoding(bytes, cutAtEnd);
    ucnv_setToUCallBack(source.get(), SubstituteReplacementCharacter, nullptr, nullptr, nullptr, &error);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::array<UChar, 4096> pivot{};
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    std::array<char, 1 << 16> block{};
    const char* from = bytes.data();
    const char* const fromEnd = bytes.data() + bytes.size();
    for (bool first = true;; first = false) {
        char* to = block.data();
        error = U_ZERO_ERROR;
        ucnv_convertEx(utf8.get(), source.get(), &to, block.data() + block.size(), &from, fromEnd, pivot.data(),
                       &pivotSource, &pivotTarget, pivot.data() + pivot.size(), first, !cutAtEnd, &error);
        out.append(block.data(), static_cast<std::size_t>(to - block.data()));
        if (error != U_BUFFER_OVERFLOW_ERROR) break;
    }
    // What ICU writes is UTF-8; the check keeps the promise whatever it met.
    if (!IsValidUtf8(out)) return SanitizeUtf8(out);
    return out;
}

}  // namespace

std::string_view HtmlFileEncoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return "UTF-8";
    if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
    if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
    if (const std::string_view declared = DeclaredHtmlEncoding(bytes); !declared.empty()) return declared;
    return IsValidUtf8(bytes) ? "UTF-8" : "windows-1252";
}

std::string DecodeHtmlFile(std::string&& bytes, bool cutAtEnd) {
    // A byte-order mark, a page without a declaration, and one that declares
    // UTF-8 or Windows-1252 as a valid UTF-8 page or Windows-1252 text: as any
    // text file.
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE"))
        return DecodeTextAutoEncoding(std::move(bytes), cutAtEnd);
    const std::string_view declared = DeclaredHtmlEncoding(bytes);
    if (declared.empty()) return DecodeTextAutoEncoding(std::move(bytes), cutAtEnd);
    if (declared == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    if (declared == "UTF-8") {
        // Declared, so read as UTF-8 even where it is not: what is not becomes U+FFFD.
        if (cutAtEnd) bytes.resize(WithoutCutUtf8Sequence(bytes).size());
        return IsValidUtf8(bytes) ? std::move(bytes) : SanitizeUtf8(bytes);
    }
    if (declared == "windows-1252") return DecodeWindows1252(bytes);
    if (const char* converter = ConverterName(declared)) return DecodeWithIcu(converter, bytes, cutAtEnd);
    return DecodeTextAutoEncoding(std::move(bytes), cutAtEnd);  // one this system's ICU lacks (ISO-8859-16)
}

}  // namespace quarvel
