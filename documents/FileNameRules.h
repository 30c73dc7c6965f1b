#pragma once
#include <string>
#include <string_view>

namespace quarvel {

// Every character that file names may not hold where our files travel (codes
// 0-31, the double quote and * / : < > ? \ |) becomes "_".
void ReplaceForbiddenFileNameChars(std::string& name);

// A name for a file we create, from text that others chose (a model, a
// worker, another program): without bidirectional control characters (U+202E
// before "gpj.exe" shows it as "exe.jpg"), and without leading dots and blanks,
// which would hide the file or make "." and ".." of it; trimmed. May be empty.
std::string VisibleFileName(std::string_view name);

}  // namespace quarvel
