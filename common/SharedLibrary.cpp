/*
 * Wraps dlopen and dlsym, turning a library or symbol that cannot be found into std::runtime_error
 * with a German message naming the library.
 */
#include "common/SharedLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace quarvel {

void* OpenSharedLibrary(const char* soname) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror reports the latest dl failure, so it is read right after dlopen; a null result
        // gets a fixed text.
        const char* why = dlerror();
        throw std::runtime_error(std::string(soname) + " konnte nicht geladen werden: " +
                                 (why ? why : "unbekannter Fehler"));
    }
    return library;
}

void* SharedLibrarySymbol(void* library, const char* soname, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) throw std::runtime_error(std::string(soname) + " ohne die Funktion " + name);
    return symbol;
}

}  // namespace quarvel
