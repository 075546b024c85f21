#pragma once
// libcurl, loaded when the first request is made rather than when the program
// starts: the library and the two dozen it brings (TLS, Kerberos, LDAP, ...)
// cost a start that shows the window before it asks the service anything, and
// the first request is made on a worker, so their loading overlaps the
// window's making. The program uses libcurl only through this table.
#include "platform/foundation/OnDemandLibrary.h"

#include <curl/curl.h>

namespace platform::net {

struct CurlLibrary : OnDemandTable {
    // libcurl's interface number has been 4 since 2006; the unversioned name
    // exists only where its development files are installed.
    static constexpr const char *kName = "libcurl";
    static constexpr const char *kFiles[] = {"libcurl.so.4", "libcurl.so"};

    CURLcode (*global_init)(long flags) = nullptr;
    CURL *(*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL *) = nullptr;
    void (*easy_reset)(CURL *) = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
    const char *(*easy_strerror)(CURLcode) = nullptr;
    CURLM *(*multi_init)() = nullptr;
    CURLMcode (*multi_cleanup)(CURLM *) = nullptr;
    CURLMcode (*multi_add_handle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multi_perform)(CURLM *, int *running) = nullptr;
    CURLMcode (*multi_poll)(CURLM *, curl_waitfd extra[], unsigned count, int timeoutMs, int *ret) = nullptr;
    CURLMsg *(*multi_info_read)(CURLM *, int *queued) = nullptr;
    curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
    void (*slist_free_all)(curl_slist *) = nullptr;

    // Binds the functions and initialises the library.
    QString bind(LibrarySymbols &symbols);
};

// The library, loaded and initialised on the first call from any thread.
inline const CurlLibrary &curlLibrary()
{
    return onDemandLibrary<CurlLibrary>();
}

} // namespace platform::net
