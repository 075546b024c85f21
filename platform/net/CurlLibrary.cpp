#include "platform/net/CurlLibrary.h"

#include <QStringList>

#include <dlfcn.h>
#include <type_traits>

namespace platform::net {
namespace {

CurlLibrary loadCurl()
{
    CurlLibrary lib;
    // libcurl's interface number has been 4 since 2006; the unversioned name
    // exists only where its development files are installed.
    void *handle = nullptr;
    for (const char *name : {"libcurl.so.4", "libcurl.so"}) {
        handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
    }
    if (!handle) {
        const char *why = ::dlerror();
        lib.failure = QStringLiteral("libcurl could not be loaded: %1").arg(QString::fromLocal8Bit(why ? why : "?"));
        return lib;
    }
    QStringList missing;
    const auto bind = [&](auto &slot, const char *symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, symbol));
        if (!slot)
            missing.append(QString::fromLatin1(symbol));
    };
    bind(lib.global_init, "curl_global_init");
    bind(lib.easy_init, "curl_easy_init");
    bind(lib.easy_cleanup, "curl_easy_cleanup");
    bind(lib.easy_reset, "curl_easy_reset");
    bind(lib.easy_setopt, "curl_easy_setopt");
    bind(lib.easy_getinfo, "curl_easy_getinfo");
    bind(lib.easy_strerror, "curl_easy_strerror");
    bind(lib.multi_init, "curl_multi_init");
    bind(lib.multi_cleanup, "curl_multi_cleanup");
    bind(lib.multi_add_handle, "curl_multi_add_handle");
    bind(lib.multi_remove_handle, "curl_multi_remove_handle");
    bind(lib.multi_perform, "curl_multi_perform");
    bind(lib.multi_poll, "curl_multi_poll");
    bind(lib.multi_info_read, "curl_multi_info_read");
    bind(lib.slist_append, "curl_slist_append");
    bind(lib.slist_free_all, "curl_slist_free_all");
    if (!missing.isEmpty()) {
        lib.failure = QStringLiteral("libcurl lacks %1").arg(missing.join(QStringLiteral(", ")));
        return lib;
    }
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        lib.failure = QStringLiteral("libcurl could not be initialised");
    return lib;
}

} // namespace

const CurlLibrary &curlLibrary()
{
    // Made once, whichever thread asks first; kept for the process's life.
    static const CurlLibrary *lib = new CurlLibrary(loadCurl());
    return *lib;
}

} // namespace platform::net
