/*
 * Fills the table of libcurl entry points by symbol name, then runs libcurl's global set-up
 * through the pointer just bound, and tells the outcome as a text that is empty on success.
 */
#include "platform/net/CurlLibrary.h"

namespace platform::net {

QString CurlLibrary::bind(LibrarySymbols &symbols)
{
    symbols.bind(global_init, "curl_global_init");
    symbols.bind(easy_init, "curl_easy_init");
    symbols.bind(easy_cleanup, "curl_easy_cleanup");
    symbols.bind(easy_reset, "curl_easy_reset");
    symbols.bind(easy_setopt, "curl_easy_setopt");
    symbols.bind(easy_getinfo, "curl_easy_getinfo");
    symbols.bind(easy_strerror, "curl_easy_strerror");
    symbols.bind(multi_init, "curl_multi_init");
    symbols.bind(multi_cleanup, "curl_multi_cleanup");
    symbols.bind(multi_add_handle, "curl_multi_add_handle");
    symbols.bind(multi_remove_handle, "curl_multi_remove_handle");
    symbols.bind(multi_perform, "curl_multi_perform");
    symbols.bind(multi_poll, "curl_multi_poll");
    symbols.bind(multi_info_read, "curl_multi_info_read");
    symbols.bind(slist_append, "curl_slist_append");
    symbols.bind(slist_free_all, "curl_slist_free_all");
    // Asked once after all the lookups and before the first call through the table: global_init
    // may not be set if a symbol was not found.
    if (!symbols.failure().isEmpty())
        return symbols.failure();
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return QStringLiteral("libcurl could not be initialised");
    return {};
}

} // namespace platform::net
