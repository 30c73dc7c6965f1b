/*
 * Opens libcurl at run time, resolves the entry points that TCurlLibrary lists and runs
 * curl_global_init before the table is returned. CurlLibrary hands out the table built by
 * LoadedOnce with Load, so the global setup comes before any handle is made through it.
 */
#include "common/CurlLibrary.h"

#include "common/SharedLibrary.h"

namespace quarvel {

namespace {

constexpr const char* kSoname = "libcurl.so.4";

TCurlLibrary Load() {
    // Kept loaded until the process ends: handles of it live in static objects.
    void* library = OpenSharedLibrary(kSoname);
    TCurlLibrary api{};
    ResolveSymbol(library, kSoname, "curl_easy_init", api.EasyInit);
    ResolveSymbol(library, kSoname, "curl_easy_cleanup", api.EasyCleanup);
    ResolveSymbol(library, kSoname, "curl_easy_setopt", api.EasySetopt);
    ResolveSymbol(library, kSoname, "curl_easy_getinfo", api.EasyGetinfo);
    ResolveSymbol(library, kSoname, "curl_easy_strerror", api.EasyStrerror);
    ResolveSymbol(library, kSoname, "curl_free", api.Free);
    ResolveSymbol(library, kSoname, "curl_multi_init", api.MultiInit);
    ResolveSymbol(library, kSoname, "curl_multi_cleanup", api.MultiCleanup);
    ResolveSymbol(library, kSoname, "curl_multi_add_handle", api.MultiAddHandle);
    ResolveSymbol(library, kSoname, "curl_multi_remove_handle", api.MultiRemoveHandle);
    ResolveSymbol(library, kSoname, "curl_multi_perform", api.MultiPerform);
    ResolveSymbol(library, kSoname, "curl_multi_poll", api.MultiPoll);
    ResolveSymbol(library, kSoname, "curl_multi_info_read", api.MultiInfoRead);
    ResolveSymbol(library, kSoname, "curl_slist_append", api.SlistAppend);
    ResolveSymbol(library, kSoname, "curl_slist_free_all", api.SlistFreeAll);
    ResolveSymbol(library, kSoname, "curl_url", api.Url);
    ResolveSymbol(library, kSoname, "curl_url_cleanup", api.UrlCleanup);
    ResolveSymbol(library, kSoname, "curl_url_get", api.UrlGet);
    ResolveSymbol(library, kSoname, "curl_url_set", api.UrlSet);
    // curl_global_init gets a local pointer, not a member: it is called only here, once per Load.
    decltype(&::curl_global_init) globalInit = nullptr;
    ResolveSymbol(library, kSoname, "curl_global_init", globalInit);
    // Runs before Load returns, so no caller can reach EasyInit or MultiInit before the global
    // setup.
    globalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

}  // namespace

const TCurlLibrary& CurlLibrary() { return LoadedOnce<TCurlLibrary, Load>(); }

}  // namespace quarvel
