#pragma once
#include <string>

#include <QString>

namespace quarvel {

// The UI's edge: library strings are UTF-8, Qt's are UTF-16.
inline QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace quarvel
