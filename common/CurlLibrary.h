#pragma once
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

namespace quarvel {

// libcurl's entry points, loaded with the library on the first transfer
// instead of at the program's start: libcurl draws in some twenty libraries
// (TLS, Kerberos, LDAP, SSH, ...) whose loading and relocation the first paint
// of the window need not wait for. The library is initialised once, when
// loaded. Raises std::runtime_error (a German sentence) when libcurl cannot be
// loaded.
struct TCurlLibrary {
    decltype(&::curl_easy_init) EasyInit;
    decltype(&::curl_easy_cleanup) EasyCleanup;
    decltype(&::curl_easy_setopt) EasySetopt;
    decltype(&::curl_easy_getinfo) EasyGetinfo;
    decltype(&::curl_easy_strerror) EasyStrerror;
    decltype(&::curl_free) Free;
    decltype(&::curl_multi_init) MultiInit;
    decltype(&::curl_multi_cleanup) MultiCleanup;
    decltype(&::curl_multi_add_handle) MultiAddHandle;
    decltype(&::curl_multi_remove_handle) MultiRemoveHandle;
    decltype(&::curl_multi_perform) MultiPerform;
    decltype(&::curl_multi_poll) MultiPoll;
    decltype(&::curl_multi_info_read) MultiInfoRead;
    decltype(&::curl_slist_append) SlistAppend;
    decltype(&::curl_slist_free_all) SlistFreeAll;
    decltype(&::curl_url) Url;
    decltype(&::curl_url_cleanup) UrlCleanup;
    decltype(&::curl_url_get) UrlGet;
    decltype(&::curl_url_set) UrlSet;
};

const TCurlLibrary& CurlLibrary();

}  // namespace quarvel
