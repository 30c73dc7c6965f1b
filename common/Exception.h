#pragma once
#include <stdexcept>
#include <string>

namespace quarvel {

// Base of every failure the system raises. Messages are German UTF-8 texts meant
// for the user; ClassName() names the component class for the crash log.
class EQuarvel : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const noexcept { return "EQuarvel"; }
};

// Failures of the file system (atomic writes, folders); the message keeps the
// system's own text after a colon.
class EFileError : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EFileError"; }
};

}  // namespace quarvel
