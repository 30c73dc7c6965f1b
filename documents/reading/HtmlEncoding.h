#pragma once
#include <string>
#include <string_view>

namespace quarvel {

// The encoding of an HTML file as a browser decides it when no server names
// one: a byte-order mark, else what a meta element in the first 1024 bytes
// declares (<meta charset="...">, or <meta http-equiv="Content-Type"
// content="text/html; charset=...">), else UTF-8 when the bytes are UTF-8,
// else Windows-1252. Names are those of the web's encoding standard
// ("windows-1252", "ISO-8859-2", "Shift_JIS", ...).

// The encoding that a label names ("latin1", " KOI8-R", "sjis", ...);
// empty for a label that names none.
std::string_view HtmlEncodingForLabel(std::string_view label);
// The encoding that a meta element among the first 1024 bytes declares, read
// as a browser reads it ahead of the page (a declared UTF-16 is UTF-8 there,
// x-user-defined Windows-1252); empty when none does.
std::string_view DeclaredHtmlEncoding(std::string_view bytes);
// The encoding of the file whose bytes (or whose first bytes) these are.
std::string_view HtmlFileEncoding(std::string_view bytes);

// The file's text in UTF-8, decoded in the encoding above; bytes that it does
// not map are U+FFFD. With cutAtEnd (a read limit cut the file) a sequence
// that the cut split is dropped. Valid UTF-8 comes back in its own buffer.
std::string DecodeHtmlFile(std::string&& bytes, bool cutAtEnd = false);

}  // namespace quarvel
