/*
 * Registers fallback values for five settings and creates the two folders the client writes to.
 * The two functions share no state and neither calls the other.
 */
#include "client/ServiceDefaults.h"

#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace service {

void registerServiceDefaults(platform::UserDefaults &defaults)
{
    defaults.registerDefaults({
        {QStringLiteral("thumbnailQuality"), 1},
        {QStringLiteral("itemsPerPage"), QStringLiteral("100")},
        {QStringLiteral("allTagsEver"), QVariantList()},
        {QStringLiteral("isFirstLaunch"), true},
        {QStringLiteral("moviesUploaded"), QVariantMap()},
    });
}

bool createCacheFolders()
{
    namespace folders = platform::folders;
    // The && stops at the first failure, so the picture cache is not tried when the support folder
    // could not be made.
    const bool ok =
        folders::ensurePrivateFolder(folders::applicationSupport()) && folders::ensurePrivateFolder(folders::pictureCache());
    if (!ok)
        platform::log(QStringLiteral("cannot create the caches folder %1").arg(folders::pictureCache()));
    return ok;
}

} // namespace service
