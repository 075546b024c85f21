#pragma once
// What the photo-list operations share: page arithmetic, cache keys, and the
// block fetch that asks the service for five browser pages at once, cuts the
// reply into pages and stores each one.
//
// Block paging: page N of P photos per page lives in block ⌈N / F⌉, which is
// requested with "per_page" = F × P and "page" = the block number; the block
// factor F is 5 (2 for searches by place). While the
// caller is on the second page of a block (N = 2, 7, 12, ...) the operations
// fetch the next block ahead, without a report.
#include "client/GRVflickr.h"

#include <QString>
#include <QStringView>
#include <QVariantList>
#include <functional>
#include <initializer_list>
#include <optional>

namespace grvoperation {

inline constexpr int kBlockFactor = 5;

// An empty page text is page 1.
QString pageOrFirst(const QString &page);
// The page number of a page text ("7" gives 7; text that is no number, 0),
// held within ±10^9.
qint64 pageNumber(QStringView page);
// The block that holds page N: ⌈N / factor⌉.
qint64 blockOfPage(qint64 page, int factor = kBlockFactor);
// "per_page" of a block request: factor × P, as a decimal text.
QString blockPerPage(QStringView perPage, int factor = kBlockFactor);
// N is the second page of its block (remainder 2 on division by five).
bool isSecondPageOfBlock(qint64 page);

// The page count of a photo-list result (the pages element, third from the
// end), or nothing when the result carries no paging values ("NO GOOD" or
// fewer than three elements).
std::optional<qint64> pagesOfResult(const QVariantList &result);
// The page count on the header line (the third) of a page text, or nothing
// when there are fewer than three lines or no "pages=\"" on the third.
std::optional<qint64> pagesOfPageText(QStringView pageText);
// The per-page count on the header line of a page text.
std::optional<qint64> perPageOfPageText(QStringView pageText);

// A reply of the service cut into pages of perPage, as
// GRVflickr::splitUpPagesOfResponse does, with its total held to maxTotal
// (what the list can hold at most). No pages when its paging values are past
// what the service holds: the reply is then refused.
QMap<QString, QString> cutReplyIntoPages(const QString &reply, const QString &perPage, bool isSet, qint64 maxTotal);

// A gallery's photo list reply as it is kept: without the "is_primary" and
// "has_comment" attributes and without the photos' comment elements.
QString cleanedGalleryReply(QString reply);

// A cache key: the fields in double quotes, joined by single blanks.
QString cacheKey(std::initializer_list<QStringView> fields);

// One block request of a paged list and what came of it.
struct BlockRequest {
    QString method;            // the service method
    GRVParameters parameters;  // the list's own parameters; per_page, page and extras are added
    QString perPage;           // P, the browser's photos per page; empty: no "per_page" is sent
    QString page;              // the page asked for, as its key writes it; its block is requested
    int blockFactor = kBlockFactor; // F: pages per block
    bool isSet = false;        // cut with the photoset header
    GRVCache cache = GRVCache::normalContactsDict; // where the pages go
    std::function<QString(const QString &pageNumber)> keyOf; // cache key of a page
    std::function<QString(const QString &reply)> rewriteReply; // before cutting (optional)
    std::function<QString(const QString &pageText)> rewritePage; // each cut page (optional)
};

struct BlockReply {
    std::optional<QString> reply; // the service's reply, null when none came
    GRVResponseCheck check;       // the check of the reply; nothing is stored on an error
    std::optional<QString> page;  // the page asked for, kept or not; on an error, the page kept
                                  // before the list was to be asked for again (see askAgain), if any
};

// Requests the block, and on a good reply cuts it into pages of P and stores
// every page under the client lock. The asked page is the reply's own (a page
// too large to keep still answers), or, when the reply holds no such page,
// what is kept under its key. On a failure, the page as it was kept before it
// was to be asked for again comes with it: what was shown is never thrown
// away. Runs on a worker; the service call is made without the lock.
BlockReply fetchBlock(GRVflickr &client, const BlockRequest &request);

} // namespace grvoperation
