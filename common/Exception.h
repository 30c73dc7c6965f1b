#pragma once
#include <stdexcept>
#include <string>

namespace quarvel {

// Base of every failure the system raises. Messages are German UTF-8 texts meant
// for the user; ClassName() names the component class for the crash log.
class EQuarvel : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // libraryText: the words of the library behind the failure (SQLite, libcurl),
    // mostly English: for the log, never for the user.
    EQuarvel(const std::string& message, std::string libraryText)
        : std::runtime_error(message), FLibraryText(std::move(libraryText)) {}
    virtual const char* ClassName() const noexcept { return "EQuarvel"; }
    const std::string& LibraryText() const noexcept { return FLibraryText; }

private:
    std::string FLibraryText;
};

// The library's words behind any failure (empty for one of another kind).
inline std::string LibraryTextOf(const std::exception& e) {
    const auto* own = dynamic_cast<const EQuarvel*>(&e);
    return own ? own->LibraryText() : std::string();
}

// A failure as the log keeps it: the message, then the library's own words in brackets.
inline std::string LogText(const std::exception& e) {
    const std::string library = LibraryTextOf(e);
    return library.empty() ? std::string(e.what()) : std::string(e.what()) + " [" + library + "]";
}

// Failures of the file system (atomic writes, folders); the message keeps the
// system's own text after a colon.
class EFileError : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EFileError"; }
};

}  // namespace quarvel
