/*
 * Provides the process-wide exiv2 mutex and the one-time XMP set-up, which locks that mutex
 * itself: callers must not hold it.
 */
#include "client/Exiv2Access.h"

#include <exiv2/exiv2.hpp>

namespace grvexiv2 {

std::mutex &exiv2Lock()
{
    static std::mutex lock;
    return lock;
}

void initializeExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(exiv2Lock());
        Exiv2::XmpParser::initialize();
    });
}

} // namespace grvexiv2
