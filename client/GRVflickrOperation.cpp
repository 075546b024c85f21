#include "client/GRVflickrOperation.h"

#include "client/ReplyText.h"

#include <algorithm>
#include <limits>

using namespace replytext;

namespace grvoperation {

QString pageOrFirst(const QString &page)
{
    return page.isEmpty() ? QStringLiteral("1") : page;
}

qint64 pageNumber(QStringView page)
{
    // Far beyond any real list, and far enough from the integer limits that
    // the page arithmetic (the next page, the next block) cannot overflow.
    constexpr qint64 kLimit = 1'000'000'000;
    return std::clamp<qint64>(integerValue(page), -kLimit, kLimit);
}

qint64 blockOfPage(qint64 page, int factor)
{
    // The integer part of N / F, plus one when a fraction is left.
    const qint64 whole = page / factor;
    return page % factor > 0 ? whole + 1 : whole;
}

QString blockPerPage(QStringView perPage, int factor)
{
    // Large enough for any count the service would take, small enough never to overflow.
    const qint64 p = std::clamp<qint64>(integerValue(perPage), std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max());
    return QString::number(p * factor);
}

bool isSecondPageOfBlock(qint64 page)
{
    return page > 0 && page % kBlockFactor == 2;
}

std::optional<qint64> pagesOfResult(const QVariantList &result)
{
    if (result.size() < 3 || result.constLast().toString() == QLatin1String("NO GOOD"))
        return std::nullopt;
    const QVariant &pages = result.at(result.size() - 3);
    if (pages.typeId() != QMetaType::QString)
        return std::nullopt;
    return integerValue(pages.toString());
}

namespace {

std::optional<qint64> headerValue(QStringView pageText, QStringView attribute)
{
    const QStringView header = line(pageText, 2);
    if (header.isNull())
        return std::nullopt;
    const QStringView value = valueAfter(header, attribute);
    if (value.isNull())
        return std::nullopt;
    return integerValue(value);
}

} // namespace

std::optional<qint64> pagesOfPageText(QStringView pageText)
{
    return headerValue(pageText, u"pages=\"");
}

std::optional<qint64> perPageOfPageText(QStringView pageText)
{
    return headerValue(pageText, u"perpage=\"");
}

QString cacheKey(std::initializer_list<QStringView> fields)
{
    QString key;
    for (QStringView field : fields) {
        if (!key.isEmpty())
            key += u' ';
        key += u'"';
        key += field;
        key += u'"';
    }
    return key;
}

BlockReply fetchBlock(GRVflickr &client, const BlockRequest &request)
{
    GRVParameters parameters = request.parameters;
    parameters.insert(QStringLiteral("extras"), GRVflickr::extrasString());
    const int factor = std::max(request.blockFactor, 1);
    if (!request.perPage.isEmpty())
        parameters.insert(QStringLiteral("per_page"), blockPerPage(request.perPage, factor));
    parameters.insert(QStringLiteral("page"), QString::number(blockOfPage(pageNumber(request.page), factor)));

    BlockReply out;
    out.reply = client.executeMethod(request.method, parameters);
    out.check = GRVflickr::responseContainsError(out.reply);
    const auto keptBefore = [&] {
        return client.withCaches(
            [&](GRVReplyCaches &c) { return c.keptAnyway(request.cache, request.keyOf(request.page)); });
    };
    if (out.check.isError) {
        out.page = keptBefore();
        return out;
    }

    const QString text = request.rewriteReply ? request.rewriteReply(*out.reply) : *out.reply;
    QMap<QString, QString> pages = client.splitUpPagesOfResponse(text, request.perPage, request.isSet);
    if (pages.isEmpty()) {
        // Paging values past what the service can hold: the reply is refused
        // like no reply at all ("noresponse"), and none of it is used.
        out.check.isError = true;
        out.check.noResponse = true;
        out.reply.reset();
        out.page = keptBefore();
        return out;
    }
    if (request.rewritePage) {
        for (auto it = pages.begin(); it != pages.end(); ++it)
            it.value() = request.rewritePage(it.value());
    }
    // Keys are made before the lock is taken; the lock covers only the store
    // and the read-back.
    QList<std::pair<QString, QString>> entries;
    entries.reserve(pages.size());
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        entries.append({request.keyOf(it.key()), it.value()});
    // The page asked for answers from the reply itself: a page larger than
    // one kept reply (a photo with a title of megabytes) is not kept, and
    // still shows.
    const QString wanted = request.keyOf(request.page);
    const auto asked = std::find_if(entries.cbegin(), entries.cend(), [&](const auto &entry) { return entry.first == wanted; });
    out.page = client.withCaches([&](GRVReplyCaches &c) {
        for (const auto &[key, page] : entries)
            c.store(request.cache, key, page);
        return asked != entries.cend() ? std::optional<QString>(asked->second) : c.lookup(request.cache, wanted);
    });
    return out;
}

} // namespace grvoperation
