#pragma once
#include <string>

namespace quarvel::fakes {

// While one lives, fstat of an open file whose name ends with the given suffix
// fails with the given error (as a disk or network file system may fail it);
// every other fstat of the process goes to the system as usual.
class TFstatFault {
public:
    TFstatFault(std::string nameSuffix, int error);
    ~TFstatFault();
    TFstatFault(const TFstatFault&) = delete;
    TFstatFault& operator=(const TFstatFault&) = delete;
};

}  // namespace quarvel::fakes
