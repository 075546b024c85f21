// The reply parsers on arbitrary text: a photo list gives records followed by
// four paging strings or "NO GOOD"; every record holds a whole photo element.
#include "client/GRVflickr.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::setUp();
    fuzzsupport::client();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The whole input is the text, with no leading control bytes; malformed UTF-8 becomes
    // replacement characters.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    GRVflickr &flickr = fuzzsupport::client();

    const QVariantList photos = flickr.parsePhotoQuery(text);
    // This must come before last(), which needs a list that is not empty.
    if (photos.isEmpty())
        std::abort();
    const bool noGood = photos.last().toString() == QLatin1String("NO GOOD");
    // One status string or four paging strings end the list, so three entries without "NO GOOD"
    // give -1 and abort below.
    const qsizetype records = photos.size() - (noGood ? 1 : 4);
    if (records < 0)
        std::abort();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        // Records must fill the front without gaps: of six entries ending in paging strings, 0 and
        // 1 are records and 2 to 5 are not.
        const bool isRecord = photos[i].canConvert<std::shared_ptr<GRVflickrPhoto>>();
        if (isRecord != (i < records))
            std::abort();
        if (!isRecord)
            continue;
        const auto photo = photos[i].value<std::shared_ptr<GRVflickrPhoto>>();
        const QString element = photo->stringRepresentation();
        if (!element.startsWith(QLatin1String("<photo id=\"")) || element.contains(QLatin1Char('\t')))
            std::abort();
        (void)photo->mediumSize();
        (void)photo->hasLarge();
    }

    const QVariantList groups = flickr.parsedGroupsFromResponse(text);
    // A variant of another type also yields a null pointer here, so this checks both type and
    // presence.
    for (const QVariant &g : groups)
        if (!g.value<std::shared_ptr<GRVflickrGroup>>())
            std::abort();
    fuzzsupport::drainMainThread();
    return 0;
}
