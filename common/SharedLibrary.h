#pragma once
#include <mutex>

namespace quarvel {

// A system library opened on its first use instead of at the program's start:
// loading and relocating it then costs the first paint of the window nothing,
// and opened RTLD_LOCAL its symbols stay out of every other library's lookups.
// It stays loaded until the process ends. Both raise std::runtime_error (a
// German sentence naming the library) when the library or an entry point is
// missing.
void* OpenSharedLibrary(const char* soname);
void* SharedLibrarySymbol(void* library, const char* soname, const char* name);

template <class T>
void ResolveSymbol(void* library, const char* soname, const char* name, T& into) {
    into = reinterpret_cast<T>(SharedLibrarySymbol(library, soname, name));
}

// The table of entry points that Load fills, loaded by the first caller. A
// failed load raises out of call_once and is tried again by the next caller.
template <class TApi, TApi (*Load)()>
const TApi& LoadedOnce() {
    static std::once_flag once;
    static TApi api{};
    std::call_once(once, [] { api = Load(); });
    return api;
}

}  // namespace quarvel
