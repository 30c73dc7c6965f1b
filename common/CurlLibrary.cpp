#include "common/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace quarvel {

namespace {

template <class T>
void Resolve(void* library, const char* name, T& into) {
    into = reinterpret_cast<T>(dlsym(library, name));
    if (!into) throw std::runtime_error(std::string("libcurl ohne die Funktion ") + name);
}

TCurlLibrary Load() {
    // Kept loaded until the process ends: handles of it live in static objects.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("libcurl konnte nicht geladen werden: ") + (why ? why : "unbekannter Fehler"));
    }
    TCurlLibrary api{};
    Resolve(library, "curl_easy_init", api.EasyInit);
    Resolve(library, "curl_easy_cleanup", api.EasyCleanup);
    Resolve(library, "curl_easy_setopt", api.EasySetopt);
    Resolve(library, "curl_easy_getinfo", api.EasyGetinfo);
    Resolve(library, "curl_easy_strerror", api.EasyStrerror);
    Resolve(library, "curl_free", api.Free);
    Resolve(library, "curl_multi_init", api.MultiInit);
    Resolve(library, "curl_multi_cleanup", api.MultiCleanup);
    Resolve(library, "curl_multi_add_handle", api.MultiAddHandle);
    Resolve(library, "curl_multi_remove_handle", api.MultiRemoveHandle);
    Resolve(library, "curl_multi_perform", api.MultiPerform);
    Resolve(library, "curl_multi_poll", api.MultiPoll);
    Resolve(library, "curl_multi_info_read", api.MultiInfoRead);
    Resolve(library, "curl_slist_append", api.SlistAppend);
    Resolve(library, "curl_slist_free_all", api.SlistFreeAll);
    Resolve(library, "curl_url", api.Url);
    Resolve(library, "curl_url_cleanup", api.UrlCleanup);
    Resolve(library, "curl_url_get", api.UrlGet);
    Resolve(library, "curl_url_set", api.UrlSet);
    decltype(&::curl_global_init) globalInit = nullptr;
    Resolve(library, "curl_global_init", globalInit);
    globalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

}  // namespace

const TCurlLibrary& CurlLibrary() {
    // A failed load raises out of call_once and is tried again by the next transfer.
    static std::once_flag once;
    static TCurlLibrary api{};
    std::call_once(once, [] { api = Load(); });
    return api;
}

}  // namespace quarvel
