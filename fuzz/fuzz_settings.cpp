// The settings restore on arbitrary input, three ways: raw bytes as the
// user-defaults file, a structured record in the user defaults, and a
// structured record handed to the caches directly. A client is built from
// each; nothing may crash, and a restored record saved and restored again
// gives the same caches.
#include "client/GRVReplyCaches.h"
#include "client/GRVflickr.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::setUp();
    platform::folders::ensureFolder(platform::folders::configFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Bytes in(data, size);
    auto &defaults = platform::UserDefaults::standard();
    defaults.synchronize(); // the previous input's background save lands before this input's file is written
    const double now = platform::clock::secondsSinceReferenceDate();
    switch (in.byte() % 3) {
    case 0: {
        // The bytes are the whole user-defaults file.
        QFile file(platform::folders::defaultsFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size ? size - 1 : 0));
        file.close();
        defaults.reloadFromDisk();
        auto client = GRVflickr::initWithAPIKey(QStringLiteral("k"), QStringLiteral("s"), nullptr, true);
        client->writeFlickrSettingsToUserDefaults();
        break;
    }
    case 1: {
        // A structured record as "flickrSettings".
        QFile::remove(platform::folders::defaultsFile());
        defaults.reloadFromDisk();
        QVariantMap settings = in.dictionary(5);
        if (in.byte() & 1)
            settings.insert(QStringLiteral("ournsid"), QString::fromLatin1(fuzzsupport::kUser));
        defaults.setObject(in.byte() & 1 ? QVariant(settings) : in.value(3), QStringLiteral("flickrSettings"));
        auto client = GRVflickr::initWithAPIKey(QStringLiteral("k"), QStringLiteral("s"), nullptr, true);
        client->writeFlickrSettingsToUserDefaults();
        break;
    }
    default: {
        // A structured record straight into the caches; what comes back out
        // restores to the same caches.
        const QVariantMap settings = in.dictionary(5);
        GRVReplyCaches caches;
        caches.restoreFromSettings(settings, now);
        const QVariantMap saved = caches.toSettings();
        GRVReplyCaches again;
        if (!again.restoreFromSettings(saved, now).isEmpty() || again.toSettings() != saved)
            std::abort();
        break;
    }
    }
    fuzzsupport::drainMainThread();
    return 0;
}
