// Page cutting and cache patching on arbitrary replies: the cut pages always
// carry a header on their third line and no "dateadded" attribute; removing,
// adding and rewriting a photo in caches filled with those pages never fails.
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/ReplyText.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/UserDefaults.h"

#include <QUrl>
#include <cstdlib>

namespace {

// Every cache named here is emptied and refilled for each input, so a failure depends on that
// input alone and not on pages left by an earlier one.
const GRVCache kPatched[] = {GRVCache::setCacheDict, GRVCache::groupsContentDict, GRVCache::favoritesDict,
                             GRVCache::searchesDictionary, GRVCache::exploreDict};

// Aborting, unlike assert, still works when NDEBUG is set, and libFuzzer then keeps the input that
// broke the rule.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::setUp();
    fuzzsupport::client();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The order of the reads below is the layout of an input: flags, page size, pick, total, then
    // the reply. Changing it gives saved inputs another meaning.
    fuzzsupport::Bytes in(data, size);
    const uint8_t flags = in.byte();
    const bool isSet = flags & 1;
    // Bit 1 chooses free text, which may be empty or no number at all; otherwise the page size is
    // 0 to 299.
    const QString perPage = (flags & 2) ? in.text(6) : QString::number(in.below(300));
    const uint8_t pick = in.byte();
    // The cast to int comes before the subtraction because below() is unsigned: a draw of 0 must
    // give -2, not 4294967294. The range is -2 to 1997.
    const QString total = QString::number(int(in.below(2000)) - 2);
    const QString reply = in.rest();
    GRVflickr &flickr = fuzzsupport::client();

    const QMap<QString, QString> pages = flickr.splitUpPagesOfResponse(reply, perPage, isSet);
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        bool number = false;
        check(it.key().toLongLong(&number) >= 1 && number);
        const QStringView header = replytext::line(it.value(), 2);
        check(header.startsWith(isSet ? u"<photoset id=\"" : u"<photos page=\""));
        check(!it.value().contains(QLatin1String("dateadded=\"")));
    }

    // The photo: the pick-th element of the reply, or one that is not there.
    QString element = QStringLiteral("<photo id=\"none\" />");
    // Up to seven elements are skipped, each search starting where the last element ended; a pick
    // of 10 takes the third. When the reply runs out, at turns negative and the placeholder
    // element stays.
    qsizetype at = replytext::nextPhotoElement(reply, 0);
    for (int i = 0; at >= 0 && i < pick % 8; ++i)
        at = replytext::nextPhotoElement(reply, replytext::photoElementEnd(reply, at));
    if (at >= 0)
        element = reply.mid(at, replytext::photoElementEnd(reply, at) - at).remove(QLatin1Char('\t'));
    auto photo = GRVflickrPhoto::photoWithID(replytext::stringAfter(element, replytext::kPhotoOpening),
                                             QStringLiteral("o"), QStringLiteral("s"), QStringLiteral("1"),
                                             QStringLiteral("1"), QStringLiteral("t"), QUrl(), true, false, false);
    photo->setStringRepresentation(element);

    // The pages as the list reads store them, in every cache that is patched.
    const QString lists[] = {QStringLiteral("721"), QString(), QStringLiteral("g1")};
    platform::UserDefaults::standard().setObject(perPage, QStringLiteral("itemsPerPage"));
    // Each page is stored under three list names, one of them empty. The explore cache instead
    // takes the whole page map under a single date.
    flickr.withCaches([&](GRVReplyCaches &c) {
        for (GRVCache id : kPatched)
            c.empty(id);
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            for (const QString &list : lists) {
                const QString key = replytext::pageKey(list, perPage, it.key());
                c.store(GRVCache::setCacheDict, key, it.value());
                c.store(GRVCache::groupsContentDict, key, it.value());
                c.store(GRVCache::favoritesDict, key, it.value());
                c.store(GRVCache::searchesDictionary, key, it.value());
            }
        c.storeNested(GRVCache::exploreDict, QStringLiteral("2020-01-01"), pages);
    });

    QList<GRVListDescriptor> descriptors;
    // The header template has the same form as the pages cut above, since isSet chooses both; only
    // the photoset form carries the list's name.
    for (const QString &list : lists)
        descriptors.append({list, perPage, total, isSet,
                            isSet ? QStringLiteral("<photoset id=\"%1\" primary=\"p\" owner=\"o\" ownername=\"n\" "
                                                   "page=\"grvglimmora1\" pages=\"grvglimmora2\" "
                                                   "per_page=\"grvglimmora3\" perpage=\"grvglimmra3\" "
                                                   "total=\"grvglimmora4\">")
                                      .arg(list)
                                  : QStringLiteral("<photos page=\"grvglimmora1\" pages=\"grvglimmora2\" "
                                                   "perpage=\"grvglimmora3\" total=\"grvglimmora4\">")});
    // The lambda returns by value, so the two calls below work on a snapshot rather than on the
    // live caches.
    const auto cache = flickr.withCaches([](GRVReplyCaches &c) { return c.dict(GRVCache::setCacheDict); });
    // A result is optional; when there is one, its keys must still split into list, page size and
    // page number.
    if (const auto rebuilt = flickr.updatedCacheByRemovingItem(photo, cache, descriptors))
        for (auto it = rebuilt->cbegin(); it != rebuilt->cend(); ++it)
            check(replytext::keyFields(it.key()).size() == 3);

    const QMap<QString, QString> added = flickr.updatedCacheByAddingPhoto(photo, cache, QStringLiteral("\"\""));
    (void)added;

    flickr.removeDeletedPhotoFromCaches(photo, QStringList());
    // The new text contains the old one, so a replacement that searched its own output again would
    // not end.
    flickr.updateCachesWithOriginalStringRepresentation(element, element + QStringLiteral(" "));
    // The reply's first and last pick characters serve as unrelated old and new texts: both are
    // empty for 0, and both are the whole reply when it is shorter than pick.
    flickr.updateCachesWithOriginalStringRepresentation(reply.left(int(pick)), reply.right(int(pick)));
    // Queued work runs now, so that it is not left for the next input.
    fuzzsupport::drainMainThread();
    return 0;
}
