#pragma once

namespace quarvel {

// Values fixed when the program is built (see the top CMakeLists.txt).
const char* BuildVersion();       // four parts, e.g. "3.2.1.0"
const char* BuildUpdateServer();  // host name of the maker's download server
const char* BuildUpdateKey();     // PEM public key that signs update packages
}  // namespace quarvel
